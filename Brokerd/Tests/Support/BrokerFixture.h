// What the broker's unit tests share: a machine of their own, the registry
// as the installer and the device monitor service leave it (driver key,
// device-type and instance keys, LastPath, Attached, Initialized), a scripted
// control filter behind the instance's LastPath, and a journal of the values
// the root module notifies. Every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <machine/MachineTest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <machine/WaitUntil.h>
#include "Protocol/ParamValues.h"
#include "ScriptedControlFilter.h"
#include "SystemServices/RegistryKey.h"
#include "Utilities/Storage/VariantEx.h"

namespace BrokerTesting {

inline constexpr WCHAR kDeviceIdText[] = u"DeviceID010203043F8C0000D7C30000DECAFBAD00112233445566778899AABBCCDDEEFF";
inline constexpr WCHAR kDevicePath[] = u"\\\\?\\usb#vid_3f8c&pid_d7c3#0001#{control}\\tavra";

// The values the root module hands its callback, in order.
class NotificationJournal {
 public:
  struct Entry {
    int id;
    VN::VariantEx value;
  };
  static void Callback(void *context, int id, const VN::Variant &value);
  bool WaitForCount(size_t count);
  // Until the journal holds an entry of that id after one of `after`.
  bool WaitForIdAfter(int after, int id);
  std::vector<Entry> Take();
  std::vector<int> TakeIds();
  // The ids so far, leaving them in the journal.
  std::vector<int> Ids();
  size_t Count();

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Entry> m_entries;
};

// Where the tests install the package's programs.
inline constexpr WCHAR kInstalledFolder[] = u"C:\\Tavra";

// The registry as the installer and the device monitor service leave it for
// the one instance of kDeviceIdText: the package's registration, the
// instance key and its values. Stateless, so that any machine fixture can
// take it in.
class InstanceRegistry {
 public:
  // What the installer writes for the package in kInstalledFolder, from the
  // package's own registration table (through the installer stand-in's
  // steps), so that it cannot drift from an installation's.
  static void WriteDriverKey();
  static std::u16string InstanceKeyPath();
  static VN::RCPtr<VN::LRegistryKey> InstanceKey();
  // Raw bytes, for values that are not what the broker writes.
  static void WriteRawValue(const WCHAR *name, const void *data, DWORD size);
  // What the service writes for an instance: LastPath (the scripted
  // filter's kDevicePath unless given), Initialized and Attached.
  static void WriteInstance(bool attached, bool initialized, const std::u16string &lastPath = kDevicePath);
  static void SetAttached(bool attached);
  // Stored settings that differ from the filter's (rate 48000, buffer size
  // 256, clock source 1) and host control stored on; the device-ready
  // sequence writes the first three and resets the last two.
  static void WriteStoredSettings();
  // The filter's log after the device-ready sequence of those settings: the
  // three settings in order, then the monitor mode 2.
  static void ExpectStoredSettingsWritten(const std::vector<FilterWrite> &writes);
  static void WriteValue(const WCHAR *name, const VN::Variant &value);
  static bool ReadValue(const WCHAR *name, VN::VariantEx &value);
  // Until the value reads as bool true (it may be written by another thread).
  static bool WaitForTrueValue(const WCHAR *name);
};

class BrokerFixture : public machine::MachineTest, public InstanceRegistry {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Returns once every change made to the filter before the call has been
  // read by a refresh of the settings event and delivered: two rounds of
  // signal-and-wait (a refresh already under way may have read the device
  // before the change), then the barrier, which must wait for a delivery in
  // progress (taking the driver access's lock does).
  void Settle(const std::function<void()> &barrier);

  VN::RCPtr<ScriptedControlFilter> m_filter;
  VN::RCPtr<ScriptedFilterOpener> m_opener;
};

VN::Variant StringValue(const char *text);

}  // namespace BrokerTesting
