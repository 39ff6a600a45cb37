// The parameter model over the instance store and the scripted filter:
// defaults and stored values, the device-ready and device-gone sequences,
// driver changes, host control and monitor gains, refused sets and requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DeviceSpecific/CommonMiddleware/RootModule.h"
#include "DeviceSpecific/HostControl.h"
#include "Protocol/AttachSyncRecord.h"
#include "Protocol/ParamIds.h"
#include "Support/BrokerFixture.h"

namespace BrokerTesting {
namespace {

class ParameterModelTest : public BrokerFixture {
 protected:
  void TearDown() override {
    LRootModule::DestroyRootModule();
    m_store.Reset();
    BrokerFixture::TearDown();
  }

  LRootModule &Start() {
    m_store = LDeviceInstancePersistantStore::Create(VN::StringW(kDeviceIdText), m_opener);
    EXPECT_EQ(LRootModule::CreateRootModule(&NotificationJournal::Callback, &m_journal, m_store), 0);
    return *LRootModule::GetRootModule();
  }
  void WriteStored(int id, const VN::Variant &value) {
    VN::StringW name;
    name.Format(u"Param%05d", id);
    WriteValue(name.GetChars(), value);
  }
  // Attaches and waits for the whole device-ready sequence, which ends with
  // the clock lock after the attached state.
  void Attach() {
    m_journal.Take();
    SetAttached(true);
    ASSERT_TRUE(m_journal.WaitForIdAfter(ParamIdAttachedState, ParamIdClockLock));
  }
  std::vector<NotificationJournal::Entry> TakeAll() { return m_journal.Take(); }
  std::vector<int> TakeIds() { return m_journal.TakeIds(); }
  std::vector<int> SettledIds() {
    Settle([&] { m_store->SetNotificationReceiver(LRootModule::GetRootModule().Get()); });
    return TakeIds();
  }
  std::vector<FilterWrite> UsbWrites() {
    std::vector<FilterWrite> usb;
    for (auto &write : m_filter->Writes())
      if (write.usb) usb.push_back(write);
    return usb;
  }

  NotificationJournal m_journal;
  VN::RCPtr<LDeviceInstancePersistantStore> m_store;
};

VN::Variant GainsBlock(double gainA, double gainB, uint32_t channel, size_t size = 24) {
  uint8_t bytes[24] = {};
  std::memcpy(bytes, &gainA, 8);
  std::memcpy(bytes + 8, &gainB, 8);
  std::memcpy(bytes + 16, &channel, 4);
  VN::Variant value;
  value.SetBlob(bytes, size);
  return value;
}

TEST_F(ParameterModelTest, AnEmptyInstanceKeyReceivesTheDefaults) {
  Start();
  struct StoredCase {
    int id;
    int type;
  };
  for (const StoredCase &c :
       {StoredCase{2, 10}, StoredCase{3, 2}, StoredCase{4, 10}, StoredCase{5, 5}, StoredCase{6, 2}, StoredCase{7, 1},
        StoredCase{8, 10}, StoredCase{11, 1}, StoredCase{12, 1}, StoredCase{13, 1}}) {
    VN::StringW name;
    name.Format(u"Param%05d", c.id);
    VN::VariantEx value;
    ASSERT_TRUE(ReadValue(name.GetChars(), value)) << c.id;
    EXPECT_EQ(value.GetType(), c.type) << c.id;
  }
  VN::VariantEx value;
  EXPECT_FALSE(ReadValue(u"Param00000", value));
  ASSERT_TRUE(ReadValue(u"Version", value));
  EXPECT_EQ(value.GetInt32(), 0);
  EXPECT_EQ(LRootModule::CreateRootModule(&NotificationJournal::Callback, &m_journal, m_store), E_FAIL);
}

TEST_F(ParameterModelTest, ADetachedInstanceServesStoredValuesAndFallbacks) {
  WriteValue(u"Version", Int32Value(0));
  WriteStored(3, Int32Value(128));
  WriteStored(20, StringValue("loaded"));
  LRootModule &root = Start();
  EXPECT_EQ(root.GetParamValue(3).GetInt32(), 128);
  EXPECT_EQ(root.GetParamValue(5).GetDouble(), 44100.0);
  EXPECT_EQ(root.GetParamValue(7).GetType(), 1);
  EXPECT_TRUE(root.GetParamValue(7).GetBool());
  EXPECT_EQ(root.GetParamValue(0).GetType(), 9);
  EXPECT_STREQ(root.GetParamValue(0).GetString(), "");
  EXPECT_FALSE(root.GetParamValue(ParamIdAttachedState).GetBool());
  EXPECT_EQ(root.GetParamValue(20).GetType(), 0);
  // A buffer size set while detached is kept for the next device-ready; a
  // rate cannot be set without the driver's rate list.
  m_journal.Take();
  EXPECT_EQ(root.SetParamValue(3, Int32Value(64)), 0);
  VN::VariantEx stored;
  ASSERT_TRUE(ReadValue(u"Param00003", stored));
  EXPECT_EQ(stored.GetInt32(), 64);
  EXPECT_EQ(root.SetParamValue(5, DoubleValue(48000.0)), E_FAIL);
  auto entries = TakeAll();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, 3);
  EXPECT_EQ(entries[1].id, 5);
  EXPECT_EQ(entries[1].value.GetDouble(), 44100.0);
}

TEST_F(ParameterModelTest, RefusedSetsNotifyWhatIsStored) {
  WriteValue(u"Version", Int32Value(0));
  WriteStored(20, StringValue("loaded"));
  LRootModule &root = Start();
  m_journal.Take();
  EXPECT_EQ(root.SetParamValue(12, VN::Variant(true)), E_INVALIDARG);
  EXPECT_EQ(root.SetParamValue(20, Int32Value(1)), E_FAIL);
  EXPECT_EQ(root.SetParamValue(-300, Int32Value(1)), E_FAIL);
  EXPECT_EQ(root.SetParamValue(-10, Int32Value(1)), E_FAIL);
  EXPECT_EQ(root.SetParamValue(ParamIdAttachedState, VN::Variant(true)), E_FAIL);
  auto entries = TakeAll();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, 12);
  EXPECT_EQ(entries[0].value.GetType(), 1);
  EXPECT_FALSE(entries[0].value.GetBool());
  EXPECT_EQ(entries[1].id, 20);
  EXPECT_STREQ(entries[1].value.GetString(), "loaded");
  EXPECT_EQ(entries[2].id, -300);
  EXPECT_EQ(entries[2].value.GetType(), 0);
}

TEST_F(ParameterModelTest, RequestsNotifyTheirRangeWithTheAttachedStateSpecialCases) {
  LRootModule &root = Start();
  struct RequestCase {
    int first;
    int count;
    std::vector<int> ids;
  };
  // A walk ends at the last id the root answers: 13 for the parameters, and
  // it starts at the first special id for a range from far below.
  std::vector<int> specials;
  for (int id = kFirstSpecialParamId; id <= ParamIdAttachedState; ++id) specials.push_back(id);
  specials.push_back(ParamIdAttachedState);
  const RequestCase cases[] = {
      {0, 14, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {-2, 1, {-2, -2}},
      {-2, 3, {}},
      {-1, 1, {}},
      {11, 3, {11, 12, 13}},
      {0, 0, {}},
      {12, 0x7FFFFFFF, {12, 13}},
      {14, 0x7FFFFFFF, {}},
      {INT32_MIN, 0x7FFFFFFF, specials},
      {-300, 49, {-256, -255, -254, -253, -252}},
  };
  m_journal.Take();
  for (const RequestCase &c : cases) {
    EXPECT_EQ(root.RequestParamValues(c.first, c.count), 0);
    EXPECT_EQ(TakeIds(), c.ids) << c.first << " " << c.count;
  }
}

TEST_F(ParameterModelTest, AttachSynchronisationNotifiesTheRecord) {
  LRootModule &root = Start();
  m_journal.Take();
  VN::Variant token;
  int64_t value = 0x1122334455;
  token.SetFromData(3, &value, sizeof(value));
  EXPECT_EQ(root.SetParamValue(ParamIdAttachSync, token), 1);
  auto entries = TakeAll();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, ParamIdAttachSync);
  int64_t read = 0;
  bool attached = true;
  ASSERT_TRUE(ReadAttachSyncRecord(entries[0].value, &read, &attached));
  EXPECT_EQ(read, value);
  EXPECT_FALSE(attached);
}

TEST_F(ParameterModelTest, DeviceReadyWritesStoredSettingsResetsHostControlAndNotifiesTheStatus) {
  WriteStoredSettings();
  WriteInstance(false, false);
  Start();
  Attach();
  ExpectStoredSettingsWritten(m_filter->Writes());

  auto entries = TakeAll();
  std::vector<int> ids;
  for (auto &entry : entries) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<int>{12, 13, 12, ParamIdAttachedState, 0, 1, 9, 7}));
  EXPECT_TRUE(entries[3].value.GetBool());
  EXPECT_STREQ(entries[4].value.GetString(), "5.10.0.5125");
  EXPECT_STREQ(entries[5].value.GetString(), "1.2.3");
  EXPECT_FALSE(entries[6].value.GetBool());
  EXPECT_EQ(entries[7].value.GetType(), 2);
  EXPECT_EQ(entries[7].value.GetInt32(), 1);
  VN::VariantEx stored;
  ASSERT_TRUE(ReadValue(u"Param00012", stored));
  EXPECT_FALSE(stored.GetBool());
  // Written once the root has answered the device-ready notification.
  EXPECT_TRUE(WaitForTrueValue(u"Initialized"));
}

// The device-ready sequence first reads the firmware version, up to 51
// times 100 ms apart, while the device is still starting: it goes on as soon
// as a read succeeds, and after the last attempt when none does.
TEST_F(ParameterModelTest, DeviceReadinessRetriesTheFirmwareVersionAndGoesOnEitherWay) {
  WriteStoredSettings();
  WriteInstance(false, false);
  Start();
  auto versionsReadable = [&](bool readable) {
    m_filter->Modify([&](FilterState &state) { state.versionsReadable = readable; });
  };
  versionsReadable(false);
  // Answered after two refused reads.
  m_journal.Take();
  SetAttached(true);
  ASSERT_TRUE(machine::WaitUntil([&] { return m_filter->RefusedVersionReadCount() >= 2; }));
  versionsReadable(true);
  ASSERT_TRUE(m_journal.WaitForIdAfter(ParamIdAttachedState, ParamIdClockLock));
  const int refusedWhileStarting = m_filter->RefusedVersionReadCount();
  EXPECT_GE(refusedWhileStarting, 2);
  EXPECT_LT(refusedWhileStarting, 51);
  ExpectStoredSettingsWritten(m_filter->Writes());

  // Never answered: ready all the same after the last attempt.
  m_journal.Take();
  SetAttached(false);
  ASSERT_TRUE(m_journal.WaitForIdAfter(ParamIdAttachedState, ParamIdClockLock));
  versionsReadable(false);
  m_filter->ClearWrites();
  Attach();
  EXPECT_GE(m_filter->RefusedVersionReadCount() - refusedWhileStarting, 51);
  // The settings match the device's now: host control's reset is written.
  EXPECT_EQ(UsbWrites().size(), 1u);
  auto entries = TakeAll();
  auto attached = std::find_if(entries.begin(), entries.end(),
                               [](const auto &entry) { return entry.id == ParamIdAttachedState; });
  ASSERT_NE(attached, entries.end());
  EXPECT_TRUE(attached->value.GetBool());
}

// A device reported gone (Attached false) while the probe still waits for
// it will never answer: the probe ends at the next refused read, the
// device-ready sequence runs as after its last attempt, and the detach
// follows with the device-gone sequence.
TEST_F(ParameterModelTest, DeviceReportedGoneDuringTheReadinessProbeEndsItAtOnce) {
  WriteInstance(false, false);
  Start();
  m_filter->Modify([&](FilterState &state) { state.versionsReadable = false; });
  m_journal.Take();
  SetAttached(true);
  ASSERT_TRUE(machine::WaitUntil([&] { return m_filter->RefusedVersionReadCount() >= 2; }));
  const int refusedBeforeTheReport = m_filter->RefusedVersionReadCount();
  SetAttached(false);
  ASSERT_TRUE(machine::WaitUntil([&] {
    auto ids = m_journal.Ids();
    return std::count(ids.begin(), ids.end(), ParamIdAttachedState) == 2 && ids.back() == ParamIdClockLock;
  }));
  // At most two more probe reads (one under way, one after its pause), then
  // the sequence's own reads of ids 0 and 1; 51 without the report.
  EXPECT_LE(m_filter->RefusedVersionReadCount() - refusedBeforeTheReport, 4);
  auto entries = TakeAll();
  std::vector<int> ids;
  std::vector<bool> attachedStates;
  for (auto &entry : entries) {
    ids.push_back(entry.id);
    if (entry.id == ParamIdAttachedState) attachedStates.push_back(entry.value.GetBool());
  }
  EXPECT_EQ(attachedStates, (std::vector<bool>{true, false}));
  const std::vector<int> gone{ParamIdAttachedState, 0, 1, 9, 7};
  ASSERT_GE(ids.size(), gone.size());
  EXPECT_EQ(std::vector<int>(ids.end() - 5, ids.end()), gone);
}

TEST_F(ParameterModelTest, DeviceGoneNotifiesTheDetachedStatus) {
  WriteInstance(false, false);
  Start();
  Attach();
  TakeAll();
  SetAttached(false);
  ASSERT_TRUE(m_journal.WaitForCount(5));
  auto entries = TakeAll();
  std::vector<int> ids;
  for (auto &entry : entries) ids.push_back(entry.id);
  ASSERT_EQ(ids, (std::vector<int>{ParamIdAttachedState, 0, 1, 9, 7}));
  EXPECT_FALSE(entries[0].value.GetBool());
  EXPECT_STREQ(entries[1].value.GetString(), "");
  EXPECT_STREQ(entries[2].value.GetString(), "");
  EXPECT_FALSE(entries[3].value.GetBool());
  EXPECT_EQ(entries[4].value.GetType(), 1);
  EXPECT_TRUE(entries[4].value.GetBool());
}

TEST_F(ParameterModelTest, DriverChangesAreNotifiedTwiceWhenTheStoredValueChangesAndOnceOtherwise) {
  WriteInstance(false, false);
  LRootModule &root = Start();
  Attach();
  SettledIds();
  m_filter->Modify([](FilterState &s) { s.bufferSize = 128; });
  EXPECT_EQ(SettledIds(), (std::vector<int>{3, 3}));
  root.GetStore().StoreParamValue(3, Int32Value(256), false);
  m_filter->Modify([](FilterState &s) { s.bufferSize = 256; });
  EXPECT_EQ(SettledIds(), (std::vector<int>{3}));
  m_filter->Modify([](FilterState &s) {
    s.clockLock = kClockNotLocked;
    s.streaming = 1;
  });
  EXPECT_EQ(SettledIds(), (std::vector<int>{9, 7}));
  EXPECT_TRUE(SettledIds().empty());
  // The clock lock is notified, never stored.
  VN::VariantEx stored;
  ASSERT_TRUE(ReadValue(u"Param00007", stored));
  EXPECT_EQ(stored.GetType(), 1);
}

TEST_F(ParameterModelTest, SettingsEqualToTheDevicesAreNotWrittenAtDeviceReady) {
  WriteValue(u"Version", Int32Value(0));
  WriteStored(3, Int32Value(512));
  WriteInstance(false, false);
  Start();
  Attach();
  auto writes = m_filter->Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].usb);
}

// With the device signalling the settings event after each change, as the
// driver does, each set is notified exactly once: the write is in the
// driver access's cache before the event can be handled.
TEST_F(ParameterModelTest, EachClientSetIsNotifiedOnceAlsoWhenTheDeviceSignalsItsOwnChanges) {
  WriteInstance(false, false);
  LRootModule &root = Start();
  Attach();
  SettledIds();
  m_filter->SetAutoSignal(true);
  std::vector<int> values;
  for (int i = 0; i < 20; ++i) {
    const int size = i % 2 ? 128 : 1024 + 32 * i;
    values.push_back(size);
    EXPECT_EQ(root.SetParamValue(ParamIdBufferSize, Int32Value(size)), 0);
  }
  m_filter->SetAutoSignal(false);
  Settle([&] { m_store->SetNotificationReceiver(LRootModule::GetRootModule().Get()); });
  std::vector<int> notified;
  for (auto &entry : TakeAll()) {
    EXPECT_EQ(entry.id, ParamIdBufferSize);
    notified.push_back(entry.value.GetInt32());
  }
  EXPECT_EQ(notified, values);
}

TEST_F(ParameterModelTest, AClientRateSetIsWrittenAndTheRateReadBackIsNotified) {
  WriteInstance(false, false);
  LRootModule &root = Start();
  Attach();
  SettledIds();
  m_filter->ClearWrites();
  // The update and the read-back notification; the root's own update then
  // finds the value stored already, which is the set's result.
  EXPECT_EQ(root.SetParamValue(5, DoubleValue(96000.0)), 1);
  EXPECT_EQ(TakeIds(), (std::vector<int>{5, 5}));
  ASSERT_EQ(m_filter->Writes().size(), 1u);
  EXPECT_EQ(m_filter->Writes()[0].value, 96000u);
  EXPECT_EQ(root.SetParamValue(5, DoubleValue(96000.0)), 1);
  EXPECT_EQ(TakeIds(), (std::vector<int>{5}));
  EXPECT_EQ(m_filter->Writes().size(), 1u);
}

TEST_F(ParameterModelTest, HostControlCombinesTheSwitchesIntoTheMonitorMode) {
  WriteInstance(false, false);
  LRootModule &root = Start();
  Attach();
  m_filter->ClearWrites();
  TakeAll();
  EXPECT_EQ(root.SetParamValue(ParamIdHostLLMEnable, VN::Variant(true)), 0);
  EXPECT_EQ(root.SetParamValue(ParamIdHostLLMOn, VN::Variant(true)), 0);
  EXPECT_EQ(root.SetParamValue(ParamIdASIOMonitor, VN::Variant(true)), 1);
  EXPECT_EQ(root.SetParamValue(ParamIdHostMonitorGains, GainsBlock(0, 0, 0)), 1);
  std::vector<BYTE> modes;
  for (auto &write : UsbWrites()) modes.push_back(write.Data().at(0));
  EXPECT_EQ(modes, (std::vector<BYTE>{0, 1, 2}));
  auto entries = TakeAll();
  std::vector<std::pair<int, bool>> notified;
  for (auto &entry : entries) notified.push_back({entry.id, entry.value.GetBool()});
  EXPECT_EQ(notified, (std::vector<std::pair<int, bool>>{{12, true}, {13, true}, {12, true}, {11, true}, {12, false}}));
  // The host's enable flag is not persisted.
  VN::VariantEx stored;
  ASSERT_TRUE(ReadValue(u"Param00012", stored));
  EXPECT_FALSE(stored.GetBool());
}

TEST_F(ParameterModelTest, MonitorGainsReachTheDeviceAsOneOverTwoFiftySixDecibelWords) {
  WriteInstance(false, false);
  LRootModule &root = Start();
  Attach();
  m_filter->ClearWrites();
  struct GainCase {
    double gainA, gainB;
    uint32_t channel;
    uint16_t wValue;
    std::vector<BYTE> data;
  };
  const GainCase cases[] = {
      {-127.0, -127.5, 0, 0x0127, {0x00, 0x81, 0x00, 0x80}},
      {0.0, 6.0, 1, 0x012D, {0x00, 0x00, 0x00, 0x06}},
      {200.0, -0.5, 7, 0x0151, {0xFF, 0x7F, 0x80, 0xFF}},
      // Not a number is mute; infinities clamp.
      {std::nan(""), INFINITY, 2, 0x0133, {0x00, 0x80, 0xFF, 0x7F}},
      {-INFINITY, -std::nan(""), 3, 0x0139, {0x00, 0x80, 0x00, 0x80}},
  };
  for (const GainCase &c : cases) {
    EXPECT_EQ(root.SetParamValue(ParamIdHostMonitorGains, GainsBlock(c.gainA, c.gainB, c.channel)), 0);
    auto writes = UsbWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].request.bRequest, 3);
    EXPECT_EQ(writes[0].request.recipient, UsbRecipientInterface);
    EXPECT_EQ(writes[0].request.wValue, c.wValue);
    EXPECT_EQ(writes[0].request.wIndex, 0x4001);
    EXPECT_EQ(writes[0].Data(), c.data);
    m_filter->ClearWrites();
  }
  // A block too short to hold the channel, or a channel the device does not
  // have, is refused before anything is read from it or sent.
  EXPECT_EQ(root.SetParamValue(ParamIdHostMonitorGains, GainsBlock(0, 0, 0, 19)), E_INVALIDARG);
  EXPECT_EQ(root.SetParamValue(ParamIdHostMonitorGains, GainsBlock(0, 0, 8)), E_INVALIDARG);
  EXPECT_EQ(root.SetParamValue(ParamIdHostMonitorGains, Int32Value(5)), E_INVALIDARG);
  EXPECT_TRUE(UsbWrites().empty());
}

TEST_F(ParameterModelTest, ProgrammingErrorsThrowTheirMessages) {
  LRootModule &root = Start();
  try {
    root.SetParamValueLocal(0, VN::Variant());
    FAIL();
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Logic Error : LRootModule::SetParamValueLocal : CommonMiddleware\\RootModule : Line 30");
  }
  auto properties = root.GetDevice()->GetDriverStandardProperties();
  try {
    properties->GetParamValueLocal(0);
    FAIL();
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(),
                 "Logic Error : LDriverStandardProperties::GetParamValueLocal : "
                 "CommonMiddleware\\DriverStandardProperties : Line 300");
  }
}

}  // namespace
}  // namespace BrokerTesting
