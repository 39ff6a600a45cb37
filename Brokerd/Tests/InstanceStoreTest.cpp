// The instance store on a registry written as the installer and the device
// monitor service leave it: loading and storing parameter values, the
// version rule, and attach and detach following the Attached value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/DeviceInstancePersistantStore.h"
#include "Protocol/AttachSyncRecord.h"
#include "Support/BrokerFixture.h"
#include "SystemServices/RegistryLayout.h"

namespace BrokerTesting {
namespace {

// Records only the notification id, with an empty Variant as its value, so tests can compare the
// order of ids through TakeIds; the data and size are ignored and 0 is always returned.
class ReadyReceiver : public IDriverNotificationReceiver {
 public:
  int OnDriverNotification(int id, const void *, uint32_t) override {
    journal.Callback(&journal, id, VN::Variant());
    return 0;
  }
  NotificationJournal journal;
};

// Store() builds a new store for the fixture's device id over m_opener, so each test reads the
// registry exactly as it was written before the call.
class InstanceStoreTest : public BrokerFixture {
 protected:
  VN::RCPtr<LDeviceInstancePersistantStore> Store() {
    return LDeviceInstancePersistantStore::Create(VN::StringW(kDeviceIdText), m_opener);
  }
  // The result of GetCachedValue is dropped, so a missing index and an empty cached value both
  // come back as type 0; tests that must tell them apart call GetCachedValue directly.
  static VN::VariantEx Cached(LDeviceInstancePersistantStore &store, uint32_t index) {
    VN::VariantEx value;
    store.GetCachedValue(index, value);
    return value;
  }
};

// Version 0 matches, so CheckVersionAndLoad returns false and keeps the values; the names with six
// or ten digits are skipped rather than taken as indexes 100000 or 4294967295.
TEST_F(InstanceStoreTest, LoadsEveryParamValueAndIgnoresNumbersPastFiveDigits) {
  WriteValue(u"Version", Int32Value(0));
  WriteValue(u"Param00003", Int32Value(128));
  WriteValue(u"Param00020", StringValue("twenty"));
  WriteValue(u"Param4294967295", Int32Value(1));
  WriteValue(u"Param100000", Int32Value(1));
  // A value larger than one pipe message can carry loads as empty.
  std::string big(5000, 'x');
  WriteValue(u"Param00007", StringValue(big.c_str()));
  auto store = Store();
  EXPECT_FALSE(store->CheckVersionAndLoad());
  EXPECT_EQ(Cached(*store, 3).GetInt32(), 128);
  EXPECT_STREQ(Cached(*store, 20).GetString(), "twenty");
  EXPECT_EQ(Cached(*store, 7).GetType(), 0);
  VN::VariantEx beyond;
  // Nothing named Param00021 exists and the over-long names were skipped, so 21 has no entry at
  // all, whereas 7 has an entry that is empty.
  EXPECT_FALSE(store->GetCachedValue(21, beyond));
}

// Five raw bytes are not a variant block: the index still gets an entry, and GetCachedValue
// returns true, but its value has type 0.
TEST_F(InstanceStoreTest, AValueThatIsNoBlockLoadsAsEmpty) {
  WriteValue(u"Version", Int32Value(0));
  const BYTE junk[5] = {1, 2, 3, 4, 5};
  WriteRawValue(u"Param00004", junk, sizeof(junk));
  auto store = Store();
  EXPECT_FALSE(store->CheckVersionAndLoad());
  VN::VariantEx value;
  EXPECT_TRUE(store->GetCachedValue(4, value));
  EXPECT_EQ(value.GetType(), 0);
}

// Both a Version of 1 and no Version at all count as another version: true is returned, Param00003
// is not cached, and Version is written back as an int32 of 0 (type 2). Deleting Version at the
// end of the first pass makes the second pass start without it.
TEST_F(InstanceStoreTest, AnotherVersionDiscardsTheStoredValuesAndBecomesZero) {
  for (bool versionPresent : {true, false}) {
    if (versionPresent) WriteValue(u"Version", Int32Value(1));
    WriteValue(u"Param00003", Int32Value(128));
    auto store = Store();
    EXPECT_TRUE(store->CheckVersionAndLoad());
    VN::VariantEx value;
    EXPECT_FALSE(store->GetCachedValue(3, value));
    ASSERT_TRUE(ReadValue(u"Version", value));
    EXPECT_EQ(value.GetType(), 2);
    EXPECT_EQ(value.GetInt32(), 0);
    InstanceKey()->DeleteValue(VN::StringW(u"Version"));
  }
}

// StoreParamValue returns 0 for a value that differs from the cached one and 1 for an equal one; a
// false third argument, or SetPersist(false), keeps the value out of the registry but still
// returns 0.
TEST_F(InstanceStoreTest, StoringWritesChangedValuesOnlyWhilePersisting) {
  auto store = Store();
  EXPECT_EQ(store->StoreParamValue(3, Int32Value(128), true), 0);
  EXPECT_EQ(store->StoreParamValue(3, Int32Value(128), true), 1);
  VN::VariantEx value;
  ASSERT_TRUE(ReadValue(u"Param00003", value));
  EXPECT_EQ(value.GetInt32(), 128);
  EXPECT_EQ(store->StoreParamValue(12, VN::Variant(true), false), 0);
  store->SetPersist(false);
  EXPECT_EQ(store->StoreParamValue(11, VN::Variant(true), true), 0);
  EXPECT_FALSE(ReadValue(u"Param00012", value));
  EXPECT_FALSE(ReadValue(u"Param00011", value));
  // A different type is a different value; doubles compare as numbers: a
  // NaN is never unchanged, -0.0 is no change from 0.0.
  store->SetPersist(true);
  // Double 128.0 after int32 128 returns 0 because the types differ.
  EXPECT_EQ(store->StoreParamValue(3, DoubleValue(128.0), true), 0);
  EXPECT_EQ(store->StoreParamValue(5, DoubleValue(std::nan("")), true), 0);
  EXPECT_EQ(store->StoreParamValue(5, DoubleValue(std::nan("")), true), 0);
  EXPECT_EQ(store->StoreParamValue(5, DoubleValue(0.0), true), 0);
  // After 0.0 is cached, -0.0 compares equal as a number, so 1 is returned.
  EXPECT_EQ(store->StoreParamValue(5, DoubleValue(-0.0), true), 1);
}

// WriteInstance(false, false) leaves the instance detached. Each SetAttached(true) opens the
// device once through m_opener and delivers DeviceReady, and each real detach delivers DeviceGone.
TEST_F(InstanceStoreTest, AttachAndDetachFollowTheAttachedValue) {
  WriteInstance(false, false);
  auto store = Store();
  ReadyReceiver receiver;
  store->AttachReceiver(&receiver);
  EXPECT_FALSE(store->IsAttached());
  // 1 while detached, even with no output buffer.
  EXPECT_EQ(store->GetValue(DriverValueStreaming, nullptr, 0, nullptr, 0), 1);

  SetAttached(true);
  ASSERT_TRUE(receiver.journal.WaitForCount(1));
  EXPECT_EQ(receiver.journal.TakeIds(), (std::vector<int>{DriverNotificationDeviceReady}));
  EXPECT_TRUE(store->IsAttached());
  EXPECT_EQ(m_opener->OpenCount(), 1);
  EXPECT_TRUE(WaitForTrueValue(u"Initialized"));
  // Preset to 5 so that the 0 read afterwards proves the call wrote it.
  uint32_t streaming = 5;
  EXPECT_EQ(store->GetValue(DriverValueStreaming, nullptr, 0, &streaming, sizeof(streaming)), 0);
  EXPECT_EQ(streaming, 0u);

  SetAttached(false);
  ASSERT_TRUE(receiver.journal.WaitForCount(1));
  // A second detach adds nothing: the journal, which is never emptied in between, ends with just
  // Gone then Ready.
  SetAttached(false);
  SetAttached(true);
  ASSERT_TRUE(receiver.journal.WaitForCount(2));
  EXPECT_EQ(receiver.journal.TakeIds(),
            (std::vector<int>{DriverNotificationDeviceGone, DriverNotificationDeviceReady}));
  EXPECT_EQ(m_opener->OpenCount(), 2);
  // Two events stay enabled while the store lives, and none once the last reference is released by
  // Reset.
  EXPECT_EQ(m_filter->EnabledEventCount(), 2);
  store->DetachReceiver(&receiver);
  store.Reset();
  EXPECT_EQ(m_filter->EnabledEventCount(), 0);
}

// Already attached and initialized: creating the store opens the device once, and attaching a
// receiver notifies nothing.
TEST_F(InstanceStoreTest, AnInitializedAttachedInstanceOpensSilently) {
  WriteInstance(true, true);
  auto store = Store();
  ReadyReceiver receiver;
  store->AttachReceiver(&receiver);
  EXPECT_TRUE(store->IsAttached());
  EXPECT_EQ(m_opener->OpenCount(), 1);
  EXPECT_EQ(receiver.journal.Count(), 0u);
  store->DetachReceiver(&receiver);
}

// Attached but not yet initialized: DeviceReady reaches the receiver within AttachReceiver itself,
// with no wait, and Initialized is then written as true.
TEST_F(InstanceStoreTest, AnUninitializedAttachedInstanceIsReadyWhenTheReceiverComes) {
  WriteInstance(true, false);
  auto store = Store();
  ReadyReceiver receiver;
  store->AttachReceiver(&receiver);
  EXPECT_EQ(receiver.journal.TakeIds(), (std::vector<int>{DriverNotificationDeviceReady}));
  VN::VariantEx initialized;
  ASSERT_TRUE(ReadValue(u"Initialized", initialized));
  EXPECT_TRUE(initialized.GetBool());
  store->DetachReceiver(&receiver);
}

// The record holds the token and the attached flag; the flag starts true and the token exceeds 32
// bits, so the decoded false and the full 0x123456789 show that both crossed.
TEST_F(InstanceStoreTest, AttachSynchronisationHandsTheRecordToTheReceiver) {
  WriteInstance(false, false);
  auto store = Store();
  struct RecordReceiver : IDriverNotificationReceiver {
    int OnDriverNotification(int id, const void *data, uint32_t size) override {
      lastId = id;
      VN::Variant value;
      value.SetBlob(data, size);
      ReadAttachSyncRecord(value, &token, &attached);
      return 0;
    }
    int lastId = 0;
    int64_t token = 0;
    bool attached = true;
  } receiver;
  // Without a receiver there is no one to hand the record to, yet 1 is still returned.
  EXPECT_EQ(store->AttachSynchronize(7), 1);
  store->AttachReceiver(&receiver);
  EXPECT_EQ(store->AttachSynchronize(0x123456789), 1);
  EXPECT_EQ(receiver.lastId, DriverNotificationAttachSync);
  EXPECT_EQ(receiver.token, 0x123456789);
  EXPECT_FALSE(receiver.attached);
  store->DetachReceiver(&receiver);
}

// The store keeps the key open between values; one deleted under it (an
// uninstall while the broker runs) is created again by the next value, as a
// write through a freshly opened key does.
TEST_F(InstanceStoreTest, AValueStoredAfterTheInstanceKeyWasDeletedCreatesItAgain) {
  auto store = Store();
  EXPECT_EQ(store->StoreParamValue(3, Int32Value(128), true), 0);
  // Splitting at the last backslash gives the parent path and the leaf name, so only the instance
  // key itself is deleted under kDriversRoot.
  const std::u16string path = InstanceKeyPath();
  const size_t cut = path.rfind(u'\\');
  auto parent = VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, VN::StringW(path.substr(0, cut).c_str()), false);
  ASSERT_GE(parent->DeleteSubKey(VN::StringW(path.substr(cut + 1).c_str())), 0);
  VN::VariantEx value;
  ASSERT_FALSE(ReadValue(u"Param00003", value));
  EXPECT_EQ(store->StoreParamValue(4, Int32Value(256), true), 0);
  ASSERT_TRUE(ReadValue(u"Param00004", value));
  EXPECT_EQ(value.GetInt32(), 256);
}

// Creating the store leaves the key openable (OpenForRead gives 0); without an Attached value the
// store reports detached.
TEST_F(InstanceStoreTest, AMissingInstanceKeyIsCreated) {
  auto store = Store();
  EXPECT_EQ(InstanceKey()->OpenForRead(), 0);
  EXPECT_FALSE(store->IsAttached());
}

}  // namespace
}  // namespace BrokerTesting
