/*
 * Keeps the instance registry keys of one device type under kDriversRoot. The constructor fixes
 * the device-type and Instances paths, and every method then builds a fresh key object per path
 * through Key. Attach lists the instance subkeys once, collecting their upper-cased names for
 * number allocation while it looks for a LastPath match or the first detached instance. Detach and
 * MarkAllDetached walk the same list. The attached flag is always written through SetAttached, as
 * the default value of the instance's Attached subkey.
 */
#include "DeviceInstances.h"

#include <set>

#include "RegistryHelpers.h"
#include "SystemServices/IdBytesHex.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/VariantBlock.h"

namespace Plugwatch {

namespace {

using namespace VN::RegistryLayout;

// Highest number FreeInstanceNumber tries; InstanceIdOf stores the number in a single byte.
constexpr int kLastInstanceNumber = 255;

VN::StringW Join(const VN::StringW &a, const VN::StringW &b) { return a + VN::StringW(u"\\") + b; }

// Every path used in this file is relative to kDriversRoot.
VN::RCPtr<VN::LRegistryKey> Key(const VN::StringW &path) { return VN::LRegistryKey::New(kDriversRoot, path, false); }

VN::Variant Int64Value(int64_t value) {
  VN::Variant variant;
  // Stores the eight raw bytes of value; used for the attach and detach times from
  // GetCurrentFileTime.
  variant.SetFromData(3, &value, sizeof value);
  return variant;
}

// Upper-cases ASCII letters only, so existing key names compare against generated ones whatever
// their case; for example "0000ab" becomes "0000AB".
std::u16string Upper(const VN::StringW &text) {
  std::u16string out(text.GetChars());
  for (char16_t &c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

}  // namespace

// instancesPath_ is built from deviceTypePath_, which works because deviceTypePath_ is declared
// first in the class.
DeviceInstances::DeviceInstances(const IdBytes &deviceTypeId)
    : deviceTypePath_(Join(VN::StringW(kDriverKeyPath), FormatIdBytesHex(deviceTypeId))),
      instancesPath_(Join(deviceTypePath_, VN::StringW(kInstancesKey))) {}

void DeviceInstances::WriteHardwareName() {
  VN::VariantEx name;
  name.SetFromWide(u"Tavra");
  Key(deviceTypePath_)->SetValue(VN::StringW(kHardwareNameValue), name);
}

std::optional<IdBytes> DeviceInstances::Attach(const std::u16string &path) {
  auto instances = Key(instancesPath_);
  instances->Open(false);  // created when missing
  VN::StringArrayW names;
  instances->GetSubKeyNames(names);
  std::optional<VN::StringW> chosen, firstDetached;
  std::set<std::u16string> taken;
  for (LONG i = 0; i < names.GetCount(); ++i) {
    const VN::StringW &name = *names.GetAt(i);
    // Inserted before the early continue, so the set holds every existing name even after a match.
    taken.insert(Upper(name));
    if (chosen) continue;
    VN::VariantEx lastPath;
    // A missing or non-string LastPath falls through to the detached check.
    if (Key(InstancePath(name))->QueryValue(VN::StringW(kLastPathValue), lastPath) == 0 &&
        lastPath.GetType() == VN::VariantBlock::kString &&
        PathsEqualIgnoringCase(VN::StringW(lastPath.GetString()).GetChars(), path)) {
      ResetInstanceFlags(name);
      chosen = name;
    } else if (!firstDetached && !ReadsTrue(Join(InstancePath(name), VN::StringW(kAttachedKey)), VN::StringW())) {
      firstDetached = name;
    }
  }
  // Closed before any instance is written; the writes below reopen their own keys.
  instances->Close();
  if (!chosen) {
    if (firstDetached) {
      chosen = firstDetached;
      // A reused detached instance should not carry Initialized true; when it does, the debug
      // message is emitted and the flag is cleared before LastPath is rewritten.
      if (ReadsTrue(InstancePath(*chosen), VN::StringW(kInitializedValue))) {
        OutputDebugStringW(u"Device Attach Error - Initialized is true!\n");
        Key(InstancePath(*chosen))->SetValue(VN::StringW(kInitializedValue), VN::Variant(false));
      }
    } else {
      // Example: with the keys for 1 and 2 present this gives 3; 0 means all 255 are taken.
      const BYTE number = FreeInstanceNumber(taken);
      if (number == 0) return std::nullopt;
      chosen = CreateInstanceKey(number);
    }
    // LastPath is written only for a reused or new instance, because a matched instance already
    // holds this path.
    VN::VariantEx lastPath;
    lastPath.SetFromWide(path.c_str());
    Key(InstancePath(*chosen))->SetValue(VN::StringW(kLastPathValue), lastPath);
  }
  SetAttached(*chosen, true);
  Key(InstancePath(*chosen))->SetValue(VN::StringW(kLastAttachTimeValue), Int64Value(GetCurrentFileTime()));
  IdBytes instanceId{};
  // instanceId starts zeroed before the chosen key name is parsed back into its 16 bytes.
  ParseIdBytesHex(*chosen, instanceId);
  return instanceId;
}

// Reads the names and closes the Instances key before any instance is touched; stops at the first
// match, so a later instance with the same LastPath is left as it is.
bool DeviceInstances::Detach(const std::u16string &path) {
  VN::StringArrayW names;
  auto instances = Key(instancesPath_);
  instances->Open(false);
  instances->GetSubKeyNames(names);
  instances->Close();
  for (LONG i = 0; i < names.GetCount(); ++i) {
    VN::VariantEx lastPath;
    if (Key(InstancePath(*names.GetAt(i)))->QueryValue(VN::StringW(kLastPathValue), lastPath) == 0 &&
        lastPath.GetType() == VN::VariantBlock::kString &&
        PathsEqualIgnoringCase(VN::StringW(lastPath.GetString()).GetChars(), path)) {
      MarkInstanceDetached(*names.GetAt(i));
      return true;
    }
  }
  return false;
}

// Each instance gets the attached flag false, Initialized false and a new LastDetachTime.
void DeviceInstances::MarkAllDetached() {
  VN::StringArrayW names;
  auto instances = Key(instancesPath_);
  instances->Open(false);
  instances->GetSubKeyNames(names);
  instances->Close();
  for (LONG i = 0; i < names.GetCount(); ++i) MarkInstanceDetached(*names.GetAt(i));
}

void DeviceInstances::CreateFirstInstanceWhenEmpty() {
  VN::StringArrayW names;
  auto instances = Key(instancesPath_);
  // When the key cannot be opened, nothing is created.
  if (instances->Open(false) < 0) return;
  // Counts as empty only when the name read succeeded (returned 0) and listed no subkey; a failed
  // read creates nothing.
  const bool empty = instances->GetSubKeyNames(names) == 0 && names.GetCount() == 0;
  instances->Close();
  if (empty) CreateInstanceKey(1);
}

VN::StringW DeviceInstances::InstancePath(const VN::StringW &name) const { return Join(instancesPath_, name); }

// Example: taken {"…01", "…03"} upper-cased returns 2, the lowest free number.
BYTE DeviceInstances::FreeInstanceNumber(const std::set<std::u16string> &taken) const {
  for (int number = 1; number <= kLastInstanceNumber; ++number)
    if (!taken.count(Upper(FormatIdBytesHex(InstanceIdOf(static_cast<BYTE>(number)))))) return static_cast<BYTE>(number);
  return 0;
}

// Open(false) creates the key, so the access grant and the flag writes that follow have a key to
// act on.
VN::StringW DeviceInstances::CreateInstanceKey(BYTE number) {
  const VN::StringW name = FormatIdBytesHex(InstanceIdOf(number));
  Key(InstancePath(name))->Open(false);
  GrantEveryoneFullAccess(kDriversRoot, InstancePath(name));
  SetAttached(name, false);
  Key(InstancePath(name))->SetValue(VN::StringW(kInitializedValue), VN::Variant(false));
  return name;
}

HRESULT DeviceInstances::ResetInstanceFlags(const VN::StringW &name) {
  HRESULT result = 0;
  if (ReadsTrue(InstancePath(name), VN::StringW(kInitializedValue))) {
    Key(InstancePath(name))->SetValue(VN::StringW(kInitializedValue), VN::Variant(false));
    result = E_FAIL;
  }
  if (ReadsTrue(Join(InstancePath(name), VN::StringW(kAttachedKey)), VN::StringW())) {
    SetAttached(name, false);
    result = E_FAIL;
  }
  return result;
}

void DeviceInstances::MarkInstanceDetached(const VN::StringW &name) {
  SetAttached(name, false);
  Key(InstancePath(name))->SetValue(VN::StringW(kInitializedValue), VN::Variant(false));
  Key(InstancePath(name))->SetValue(VN::StringW(kLastDetachTimeValue), Int64Value(GetCurrentFileTime()));
}

void DeviceInstances::SetAttached(const VN::StringW &name, bool attached) {
  // The empty value name addresses the default value of the Attached subkey.
  Key(Join(InstancePath(name), VN::StringW(kAttachedKey)))->SetValue(VN::StringW(), VN::Variant(attached));
}

bool DeviceInstances::ReadsTrue(const VN::StringW &keyPath, const VN::StringW &value) const {
  VN::VariantEx read;
  // False when the value is missing or unreadable, as well as when it reads false.
  return Key(keyPath)->QueryValue(value, read) == 0 && read.GetBool();
}

}  // namespace Plugwatch
