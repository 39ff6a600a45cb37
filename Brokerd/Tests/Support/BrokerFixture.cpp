/*
 * Implements the broker test support. NotificationJournal collects root-module notifications under
 * a mutex and wakes bounded waiters. The fixture builds a scripted control filter and its opener
 * for each test. Static helpers write and read the instance's registry key. Notifications enter
 * through Callback on whichever thread delivers them, and tests read them through the waits and
 * the Take or Ids snapshots.
 */
#include "BrokerFixture.h"

#include <chrono>
#include <string>

#include "Layout/ApplyPackageRegistration.h"
#include "SystemServices/RegistryLayout.h"

namespace BrokerTesting {

// context must be the NotificationJournal registered with the callback. The value is copied into
// an owned VariantEx before the lock is taken, and waiters are woken only after the lock is
// released.
void NotificationJournal::Callback(void *context, int id, const VN::Variant &value) {
  auto *journal = static_cast<NotificationJournal *>(context);
  VN::VariantEx copy;
  copy.Variant::Assign(value);
  {
    std::lock_guard<std::mutex> guard(journal->m_lock);
    journal->m_entries.push_back({id, copy});
  }
  journal->m_changed.notify_all();
}

// Returns false only when machine::kWaitBound passes with the count still short. The predicate is
// rechecked on every wake.
bool NotificationJournal::WaitForCount(size_t count) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, machine::kWaitBound, [&] { return m_entries.size() >= count; });
}

// Each wake rescans the whole journal: seen turns true at the first entry of after, and a later
// entry of id then matches. Ids 5, 7, 5 with after 7 and id 5 give true; 5, 7 keeps waiting. If
// after equals id, two entries of it are needed.
bool NotificationJournal::WaitForIdAfter(int after, int id) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, machine::kWaitBound, [&] {
    bool seen = false;
    for (const Entry &entry : m_entries) {
      if (seen && entry.id == id) return true;
      seen = seen || entry.id == after;
    }
    return false;
  });
}

// The entries are moved out under the lock, so a concurrent Callback appends wholly before or
// after the hand-over.
std::vector<NotificationJournal::Entry> NotificationJournal::Take() {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::move(m_entries);
}

// Drains through Take, so the returned ids leave the journal.
std::vector<int> NotificationJournal::TakeIds() {
  std::vector<int> ids;
  for (const Entry &entry : Take()) ids.push_back(entry.id);
  return ids;
}

std::vector<int> NotificationJournal::Ids() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<int> ids;
  for (const Entry &entry : m_entries) ids.push_back(entry.id);
  return ids;
}

size_t NotificationJournal::Count() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_entries.size();
}

// The opener is built after the filter because it holds a reference to it and serves it at
// kDevicePath. The installer's registration is written last.
void BrokerFixture::SetUp() {
  MachineTest::SetUp();
  m_filter = VN::RCPtr<ScriptedControlFilter>(new ScriptedControlFilter);
  m_opener = VN::RCPtr<ScriptedFilterOpener>(new ScriptedFilterOpener(VN::StringW(kDevicePath), m_filter));
  WriteDriverKey();
}

// Runs in reverse order: the opener drops its hold on the filter before the fixture's own
// reference goes, and both go before the machine.
void BrokerFixture::TearDown() {
  m_opener.Reset();
  m_filter.Reset();
  MachineTest::TearDown();
}

// A round ends only when FLAG_A's read count differs from its value before the signal, that is,
// when a refresh has read the device after it.
void BrokerFixture::Settle(const std::function<void()> &barrier) {
  for (int round = 0; round < 2; ++round) {
    const int before = m_filter->FlagAReadCount();
    m_filter->SignalSettings();
    // A failed ASSERT returns from Settle itself, so the barrier is skipped.
    ASSERT_TRUE(machine::WaitUntil([&] { return m_filter->FlagAReadCount() != before; }))
        << "no refresh followed the settings event";
  }
  barrier();
}

void InstanceRegistry::WriteDriverKey() {
  std::string failure;
  ASSERT_TRUE(Setupor::ApplyPackageRegistration(kInstalledFolder, failure)) << failure;
}

// Joins kDriverKeyPath, the 32 characters of kDeviceIdText from offset 8, kInstancesKey and the 32
// characters from offset 40, with backslashes.
std::u16string InstanceRegistry::InstanceKeyPath() {
  const std::u16string text(kDeviceIdText);
  return std::u16string(VN::RegistryLayout::kDriverKeyPath) + u"\\" + text.substr(8, 32) + u"\\" +
         VN::RegistryLayout::kInstancesKey + u"\\" + text.substr(40, 32);
}

VN::RCPtr<VN::LRegistryKey> InstanceRegistry::InstanceKey() {
  return VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, VN::StringW(InstanceKeyPath().c_str()), false);
}

// Creates the instance key under HKEY_LOCAL_MACHINE if absent. A failed set is only an EXPECT, so
// the key is still closed.
void InstanceRegistry::WriteRawValue(const WCHAR *name, const void *data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, InstanceKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE *>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void InstanceRegistry::WriteValue(const WCHAR *name, const VN::Variant &value) {
  ASSERT_GE(InstanceKey()->SetValue(VN::StringW(name), value), 0);
}

bool InstanceRegistry::ReadValue(const WCHAR *name, VN::VariantEx &value) {
  return InstanceKey()->QueryValue(VN::StringW(name), value) >= 0;
}

// Every poll reads through a fresh InstanceKey, so a value written later on another thread is
// seen. A missing value counts as not yet.
bool InstanceRegistry::WaitForTrueValue(const WCHAR *name) {
  VN::VariantEx value;
  return machine::WaitUntil([&] { return ReadValue(name, value) && value.GetType() == 1 && value.GetBool(); });
}

// Attached is written last, after LastPath and Initialized.
void InstanceRegistry::WriteInstance(bool attached, bool initialized, const std::u16string &lastPath) {
  VN::VariantEx path;
  path.SetFromWide(lastPath.c_str());
  WriteValue(u"LastPath", path);
  WriteValue(u"Initialized", VN::Variant(initialized));
  SetAttached(attached);
}

void InstanceRegistry::SetAttached(bool attached) {
  auto key = InstanceKey()->CreateSubKey(VN::StringW(VN::RegistryLayout::kAttachedKey));
  ASSERT_TRUE(key);
  ASSERT_GE(key->SetValue(VN::StringW(u""), VN::Variant(attached)), 0);
}

void InstanceRegistry::WriteStoredSettings() {
  WriteValue(u"Version", Int32Value(0));
  WriteValue(u"Param00005", DoubleValue(48000.0));
  WriteValue(u"Param00003", Int32Value(256));
  WriteValue(u"Param00006", Int32Value(1));
  WriteValue(u"Param00012", VN::Variant(true));
  WriteValue(u"Param00013", VN::Variant(true));
}

// The size ASSERT comes first, so writes[3] is never read past the end. The three property writes
// must come in the order of settings, followed by the USB request.
void InstanceRegistry::ExpectStoredSettingsWritten(const std::vector<FilterWrite> &writes) {
  ASSERT_EQ(writes.size(), 4u);
  const std::pair<ULONG, ULONG> settings[] = {{KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 48000},
                                              {KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 256},
                                              {KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].property, settings[i].first) << i;
    EXPECT_EQ(writes[i].value, settings[i].second) << i;
  }
  ASSERT_TRUE(writes[3].usb);
  EXPECT_EQ(writes[3].request.bRequest, 3);
  EXPECT_EQ(writes[3].request.recipient, UsbRecipientInterface);
  EXPECT_EQ(writes[3].request.wValue, 0);
  EXPECT_EQ(writes[3].request.wIndex, 0x2001);
  EXPECT_EQ(writes[3].Data(), (std::vector<BYTE>{2}));
}

VN::Variant StringValue(const char *text) {
  VN::Variant value;
  value.SetString(text);
  return value;
}

}  // namespace BrokerTesting
