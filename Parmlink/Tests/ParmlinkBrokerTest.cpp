// The client library against the real broker program, in separate processes:
// the broker's own test fixture provides the registry and a scripted control
// filter; the library starts the broker itself.
#include <windows.h>

#include <cstring>
#include <vector>

#include "Binding/ZADI_Parmlink.h"
#include "CallbackJournal.h"
#include "Protocol/ParamIds.h"
#include "Support/BrokerFixture.h"

namespace {

constexpr char16_t kLibraryPath[] = u"C:\\Tavra\\Parmlink.dll";
constexpr char16_t kBrokerPath[] = u"C:\\Tavra\\Brokerd.exe";

class ParmlinkBrokerTest : public BrokerTesting::BrokerFixture {
 protected:
  void SetUp() override {
    BrokerFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Brokerd", kBrokerPath);
    InstallProgram("Parmlink.dll", kLibraryPath);
    // Not attached: the broker keeps and echoes values without the device.
    WriteInstance(false, true);
  }

  // The fixture's one instance, as the library lists it.
  static void ListTheInstance(ZADI_Parmlink &link, ZADI_DeviceID &id) {
    VN::Variant ids;
    ASSERT_EQ(link.FindDevices(ids), 0);
    size_t size = 0;
    const void *bytes = ids.GetData(&size);
    ASSERT_EQ(size, sizeof(id));
    std::memcpy(&id, bytes, sizeof(id));
  }

  std::vector<machine::ProcessInfo> Brokers() {
    std::vector<machine::ProcessInfo> brokers;
    for (const machine::ProcessInfo &process : machine().Processes())
      if (process.commandLine.rfind(u"\"C:\\Tavra\\Brokerd.exe\" DeviceID=\"", 0) == 0) brokers.push_back(process);
    return brokers;
  }
};

TEST_F(ParmlinkBrokerTest, ListsConnectsStartsTheBrokerAndExchangesValues) {
  CallbackJournal callbacks;
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID id;
  ASSERT_NO_FATAL_FAILURE(ListTheInstance(link, id));

  const int connected = link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks);
  EXPECT_EQ(connected, 1);
  ASSERT_EQ(Brokers().size(), 1u);
  // The handshake reaches the callback as the attach state.
  ASSERT_TRUE(callbacks.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetType() == 1; }));

  VN::Variant value;
  value.SetInt32(512);
  EXPECT_EQ(link.SetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_TRUE(callbacks.WaitFor(ParamIdBufferSize, [](const VN::Variant &v) { return v.GetInt32() == 512; }));
  VN::Variant read;
  EXPECT_GT(link.GetParamValue(ParamIdBufferSize, read), 0);
  EXPECT_EQ(read.GetInt32(), 512);
  EXPECT_EQ(link.DisconnectDevice(), 0);
}

// A killed broker: the client's reader ends by itself (nothing is reported;
// the device stays connected until it is disconnected, which then does not
// wait for the reader), requests fail, and the next connect starts a new
// broker that serves the same client again.
TEST_F(ParmlinkBrokerTest, ABrokerThatDiesEndsTheReadsAndIsStartedAgainByTheNextConnect) {
  CallbackJournal callbacks;
  ZADI_Parmlink link(kLibraryPath);
  ZADI_DeviceID id;
  ASSERT_NO_FATAL_FAILURE(ListTheInstance(link, id));
  ASSERT_GE(link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks), 0);
  ASSERT_TRUE(callbacks.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetType() == 1; }));
  std::vector<machine::ProcessInfo> brokers = Brokers();
  ASSERT_EQ(brokers.size(), 1u);

  const uint32_t killed = brokers[0].processId;
  ASSERT_TRUE(machine().Terminate(killed, 1));
  ASSERT_TRUE(machine().WaitForExit(killed, machine::kWaitBound));
  VN::Variant value;
  value.SetInt32(256);
  EXPECT_EQ(link.GetParamValue(ParamIdBufferSize, value), E_FAIL);
  EXPECT_EQ(link.SetParamValue(ParamIdBufferSize, value), E_FAIL);
  EXPECT_TRUE(link.IsDeviceConnected());
  EXPECT_EQ(link.ConnectDevice(&id, CallbackJournal::Callback, &callbacks), ZADI_AlreadyConnected);
  // The reader already ended with the broker's pipes: no fallback wait.
  const ULONGLONG before = GetTickCount64();
  EXPECT_EQ(link.DisconnectDevice(), 0);
  EXPECT_LT(GetTickCount64() - before, 4000u);
  EXPECT_FALSE(link.IsDeviceConnected());

  CallbackJournal again;
  EXPECT_GE(link.ConnectDevice(&id, CallbackJournal::Callback, &again), 0);
  size_t newBrokers = 0;
  for (const machine::ProcessInfo &broker : Brokers())
    if (broker.processId != killed && broker.running) ++newBrokers;
  EXPECT_EQ(newBrokers, 1u);
  EXPECT_TRUE(again.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetType() == 1; }));
  value.SetInt32(1024);
  EXPECT_EQ(link.SetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_TRUE(again.WaitFor(ParamIdBufferSize, [](const VN::Variant &v) { return v.GetInt32() == 1024; }));
  EXPECT_GT(link.GetParamValue(ParamIdBufferSize, value), 0);
  EXPECT_EQ(link.DisconnectDevice(), 0);
}

}  // namespace
