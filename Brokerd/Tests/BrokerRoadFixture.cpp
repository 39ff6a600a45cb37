/*
 * Helpers and fixture steps for the road tests. Two predicates recognise a sample-rate SET and a
 * clock-selector request in the device's control log, and two extractors pull values out of a list
 * and ids out of notifications. SetUp installs the broker and library and writes the instance key
 * before it loads the library. Connect must run before Synchronise or WaitForSequence, since both
 * read the pipe and journal it joins. TearDown closes the pipe before disconnecting the library.
 */
#include "BrokerRoadFixture.h"

#include <cstring>

namespace BrokerTesting {

// Reads setup bytes 0, 1, 3 and 5 in USB order: request type 0x21, request 0x01, high byte of
// wValue 0x01 and high byte of wIndex 0x81.
bool IsRateSet(const machine::TavraControlRecord &r) {
  return r.setup[0] == 0x21 && r.setup[1] == 0x01 && r.setup[3] == 0x01 && r.setup[5] == 0x81;
}

bool IsSelectorRequest(const machine::TavraControlRecord &r) { return r.setup[5] == 0x80; }

std::vector<int32_t> Int32List(const VN::Variant &value) {
  std::vector<int32_t> items;
  VN::Variant item;
  // Reads from index 0 until GetListItem returns nonzero, so an empty list gives an empty vector.
  for (int32_t i = 0; value.GetListItem(i, item) == 0; ++i) items.push_back(item.GetInt32());
  return items;
}

std::vector<int> Ids(const std::vector<BrokerPipeClient::Notification> &notifications) {
  std::vector<int> ids;
  for (const auto &n : notifications)
    if (n.id != ParamIdAttachSync) ids.push_back(n.id);
  return ids;
}

void BrokerRoadFixture::SetUp() {
  ControlFilterFixture::SetUp();
  if (HasFatalFailure()) return;
  WriteDriverKey();
  InstallProgram("Brokerd", kRoadBrokerPath);
  InstallProgram("Parmlink.dll", kRoadLibraryPath);
  WriteInstance(false, true);
  m_link = std::make_unique<ZADI_Parmlink>(kRoadLibraryPath);
}

void BrokerRoadFixture::TearDown() {
  m_pipe.Close();
  if (m_link && m_link->IsDeviceConnected()) {
    EXPECT_EQ(m_link->DisconnectDevice(), 0);
  }
  m_link.reset();
  ControlFilterFixture::TearDown();
}

void BrokerRoadFixture::Connect() {
  VN::Variant ids;
  ASSERT_EQ(m_link->FindDevices(ids), 0);
  size_t size = 0;
  const void *bytes = ids.GetData(&size);
  ASSERT_EQ(size, sizeof m_id);
  std::memcpy(&m_id, bytes, sizeof m_id);
  // The journal must then see an attached state of type 1 before the pipe client joins.
  ASSERT_EQ(m_link->ConnectDevice(&m_id, CallbackJournal::Callback, &m_journal), 1);
  ASSERT_TRUE(m_journal.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return v.GetType() == 1; }));
  ASSERT_TRUE(m_pipe.Connect(VN::StringW(kDeviceIdText)));
  Synchronise();
}

void BrokerRoadFixture::Synchronise() {
  VN::VariantEx record;
  // Requests the attach-sync id and waits for its notification, then drops everything queued until
  // then, so later takes begin after this point.
  ASSERT_TRUE(m_pipe.Get(ParamIdAttachSync, record));
  ASSERT_TRUE(m_pipe.WaitForId(ParamIdAttachSync));
  m_pipe.TakeNotifications();
}

std::u16string BrokerRoadFixture::Arrive(uint32_t port) {
  std::u16string path = PlugAndFind(port);
  VN::VariantEx lastPath;
  lastPath.SetFromWide(path.c_str());
  // LastPath is written before Attached, so the broker finds the new path when it sees the attach.
  WriteValue(u"LastPath", lastPath);
  SetAttached(true);
  return path;
}

void BrokerRoadFixture::Depart(uint32_t port) {
  EXPECT_TRUE(machine().UnplugTavra(port).Succeeded());
  SetAttached(false);
}

std::vector<BrokerPipeClient::Notification> BrokerRoadFixture::WaitForSequence() {
  std::vector<BrokerPipeClient::Notification> seen;
  size_t from = 0;
  EXPECT_TRUE(machine::WaitUntil([&] {
    for (auto &n : m_pipe.TakeNotifications())
      if (n.id != ParamIdAttachSync) seen.push_back(n);
    // Keeps the latest attach-state index. With attached state, clock lock, attached state seen,
    // from is 2, and the wait goes on until a clock lock follows it.
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i].id == ParamIdAttachedState) from = i;
    // from stays 0 when no attach state has come, and this rejects that case and an empty list.
    if (from >= seen.size() || seen[from].id != ParamIdAttachedState) return false;
    for (size_t i = from; i < seen.size(); ++i)
      if (seen[i].id == ParamIdClockLock) return true;
    return false;
  }));
  // The library's journal must also see a clock lock, so both clients have the sequence.
  EXPECT_TRUE(m_journal.WaitFor(ParamIdClockLock, [](const VN::Variant &) { return true; }));
  return std::vector<BrokerPipeClient::Notification>(seen.begin() + static_cast<long>(from), seen.end());
}

std::vector<machine::TavraControlRecord> BrokerRoadFixture::DeviceLog() {
  // A missing log counts as empty.
  return machine().TavraControlLog(kRoadPort).value_or(std::vector<machine::TavraControlRecord>{});
}

}  // namespace BrokerTesting
