// The broker program attached to the control filter kernel module through
// the device-I/O road, with test clients in the same machine: the attach and
// detach sequences, driver changes, the broker's own writes under a device
// that signals its changes, and host-control requests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Protocol/ParamIds.h"
#include "Support/BrokerPipeClient.h"
#include "Support/FilterModuleFixture.h"

namespace BrokerTesting {
namespace {

constexpr char16_t kBrokerPath[] = u"C:\\Tavra\\Brokerd.exe";

class BrokerDeviceTest : public FilterModuleFixture {
 protected:
  void SetUp() override {
    FilterModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Brokerd", kBrokerPath);
  }
  void TearDown() override {
    for (auto &client : m_clients) client->Close();
    if (m_pid) {
      EXPECT_EQ(machine().WaitForExit(m_pid, machine::kWaitBound), 0u);
    }
    FilterModuleFixture::TearDown();
  }

  // The instance as the service leaves it, the broker, and two clients
  // synchronised and listed for notifications.
  void StartDetached() {
    WriteFilterInstance(false, false);
    auto pid = machine().Run(u"\"" + std::u16string(kBrokerPath) + u"\" DeviceID=\"" + kDeviceIdText + u"\"");
    ASSERT_TRUE(pid);
    m_pid = *pid;
    for (int i = 0; i < 2; ++i) {
      m_clients.push_back(std::make_unique<BrokerPipeClient>());
      ASSERT_TRUE(m_clients.back()->Connect(VN::StringW(kDeviceIdText)));
    }
    // The last client's synchronisation reaches both once both are listed.
    VN::VariantEx attached;
    ASSERT_TRUE(m_clients.back()->Get(ParamIdAttachSync, attached));
    for (auto &client : m_clients) ASSERT_TRUE(client->WaitForId(ParamIdAttachSync));
    for (auto &client : m_clients) client->TakeNotifications();
  }
  // Attached, with the whole device-ready sequence at both clients.
  void Attach() {
    SetAttached(true);
    for (auto &client : m_clients) ASSERT_TRUE(client->WaitForId(ParamIdClockLock));
  }
  // Every change made to the filter, and every request the first client sent,
  // before the call has been handled and delivered to both clients: the
  // filter settled, then an attach synchronisation by the first client,
  // whose record every client receives after everything queued before it.
  void Settle() {
    SettleFilter();
    if (HasFatalFailure()) return;
    VN::VariantEx attached;
    ASSERT_TRUE(m_clients[0]->Get(ParamIdAttachSync, attached));
    for (auto &client : m_clients) ASSERT_TRUE(client->WaitForId(ParamIdAttachSync));
  }
  // The ids notified, without the settling records.
  static std::vector<int> Ids(const std::vector<BrokerPipeClient::Notification> &notifications) {
    std::vector<int> ids;
    for (const auto &n : notifications)
      if (n.id != ParamIdAttachSync) ids.push_back(n.id);
    return ids;
  }

  uint32_t m_pid = 0;
  std::vector<std::unique_ptr<BrokerPipeClient>> m_clients;
};

TEST_F(BrokerDeviceTest, AttachAppliesStoredSettingsAndDetachReportsTheDeviceGone) {
  WriteStoredSettings();
  StartDetached();
  Attach();
  ExpectStoredSettingsWritten(m_remote.Writes());
  EXPECT_EQ(m_remote.Counters().enabledEvents, 2);
  for (auto &client : m_clients) {
    auto notifications = client->TakeNotifications();
    std::vector<int> ids;
    for (auto &n : notifications) ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<int>{12, 13, 12, ParamIdAttachedState, 0, 1, 9, 7}));
    EXPECT_TRUE(notifications.at(3).value.GetBool());
    EXPECT_STREQ(notifications.at(4).value.GetString(), "5.10.0.5125");
  }

  SetAttached(false);
  for (auto &client : m_clients) {
    ASSERT_TRUE(client->WaitForId(ParamIdClockLock));
    auto notifications = client->TakeNotifications();
    std::vector<int> ids;
    for (auto &n : notifications) ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<int>{ParamIdAttachedState, 0, 1, 9, 7}));
    EXPECT_FALSE(notifications.at(0).value.GetBool());
    EXPECT_STREQ(notifications.at(1).value.GetString(), "");
    EXPECT_EQ(notifications.at(4).value.GetType(), 1);
  }
  EXPECT_EQ(m_remote.Counters().enabledEvents, 0);
}

TEST_F(BrokerDeviceTest, DriverChangesReachEveryClientAndTheBrokersOwnWritesOnlyOnce) {
  StartDetached();
  Attach();
  Settle();
  for (auto &client : m_clients) client->TakeNotifications();
  m_remote.Modify([](FilterState &s) {
    s.bufferSize = 128;
    s.clockLock = kClockNotLocked;
  });
  Settle();
  for (auto &client : m_clients) EXPECT_EQ(Ids(client->TakeNotifications()), (std::vector<int>{3, 3, 7}));

  ASSERT_TRUE(m_remote.SetAutoSignal(true));
  std::vector<int> values;
  for (int i = 0; i < 50; ++i) {
    values.push_back(i % 2 ? 128 : 1024 + 32 * i);
    ASSERT_TRUE(m_clients[0]->Set(ParamIdBufferSize, Int32Value(values.back())));
  }
  ASSERT_TRUE(m_remote.SetAutoSignal(false));
  Settle();
  for (auto &client : m_clients) {
    std::vector<int> notified;
    for (auto &n : client->TakeNotifications()) {
      if (n.id == ParamIdAttachSync) continue;
      EXPECT_EQ(n.id, ParamIdBufferSize);
      notified.push_back(n.value.GetInt32());
    }
    EXPECT_EQ(notified, values);
  }
}

TEST_F(BrokerDeviceTest, HostControlRequestsReachTheDevice) {
  StartDetached();
  Attach();
  ASSERT_TRUE(m_remote.ClearWrites());
  uint8_t block[24] = {};
  const double gains[2] = {-127.0, 6.0};
  std::memcpy(block, gains, sizeof(gains));
  VN::Variant value;
  value.SetBlob(block, sizeof(block));
  ASSERT_TRUE(m_clients[0]->Set(ParamIdHostMonitorGains, value));
  value.SetBlob(block, 19);
  ASSERT_TRUE(m_clients[0]->Set(ParamIdHostMonitorGains, value));
  ASSERT_TRUE(m_clients[0]->Set(ParamIdHostLLMEnable, VN::Variant(true)));
  ASSERT_TRUE(m_clients[0]->Set(ParamIdHostLLMOn, VN::Variant(true)));
  VN::VariantEx effective;
  ASSERT_TRUE(m_clients[0]->Get(ParamIdLLMEnabled, effective));
  EXPECT_TRUE(effective.GetBool());
  auto writes = m_remote.Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].request.wValue, 0x0127);
  EXPECT_EQ(writes[0].request.wIndex, 0x4001);
  EXPECT_EQ(writes[0].Data(), (std::vector<BYTE>{0x00, 0x81, 0x00, 0x06}));
  EXPECT_EQ(writes[1].Data(), (std::vector<BYTE>{0}));
  EXPECT_EQ(writes[2].Data(), (std::vector<BYTE>{1}));
}

}  // namespace
}  // namespace BrokerTesting
