// Device interfaces. Each registered (device, category, reference string) has
// one symbolic link; it is visible to user mode while enabled and goes with
// its device. The link is named after the device's instance: the one its bus
// gave it, or a root instance numbered once per device and never reused, so
// that a device that comes after another went never takes the name of one
// still present.
#include <kernel/DeviceInterfaces.h>
#include <platform/DeviceInterfaceKey.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "Runtime.h"

using namespace Kernel;

namespace {

// The pool tag for link names handed to drivers, which RtlFreeUnicodeString later frees.
constexpr ULONG LinkTag = PoolTag("IoSl");

// entry.path holds the user-mode spelling. enabled follows IoSetDeviceInterfaceState.
struct Registered {
  DeviceInterface entry;
  bool enabled = false;
};

// A single registry shared by all devices. lock guards all three of its members.
struct Registry {
  std::mutex lock;
  std::vector<Registered> interfaces;
  // The instance part of each device's links.
  std::map<PDEVICE_OBJECT, std::u16string> instances;
  // Only ever counts up, so a root instance number is never given out twice.
  unsigned nextRootInstance = 0;
};

Registry &Interfaces() {
  static Registry registry;
  return registry;
}

struct Observer {
  std::mutex lock;
  DeviceInterfaceObserver observer;
};

Observer &TheObserver() {
  static Observer observer;
  return observer;
}

// The observer is copied under its lock and called outside it. An observer may therefore call
// ObserveDeviceInterfaces without blocking on that lock. Callers also release the registry lock
// before calling.
void Tell(const std::vector<DeviceInterface> &changed, bool enabled) {
  if (changed.empty()) return;
  DeviceInterfaceObserver observer;
  {
    std::lock_guard guard(TheObserver().lock);
    observer = TheObserver().observer;
  }
  if (observer)
    for (const DeviceInterface &entry : changed) observer(entry, enabled);
}

std::u16string Widen(const char *text) { return std::u16string(text, text + std::strlen(text)); }

// Lowercase hex in the usual braced GUID layout.
std::u16string GuidText(const GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return Widen(text);
}

// ASCII letters only; every other character is unchanged.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Registry lock held.
const std::u16string &InstanceOf(Registry &registry, PDEVICE_OBJECT device) {
  auto found = registry.instances.find(device);
  if (found != registry.instances.end()) return found->second;
  char text[32];
  // The first new device gets ROOT#SYSTEM#0000 and the next gets 0001. The returned reference
  // points into the map and stays valid until that device's entry is erased.
  std::snprintf(text, sizeof text, "ROOT#SYSTEM#%04u", registry.nextRootInstance++);
  return registry.instances.emplace(device, Widen(text)).first->second;
}

// The path without its \\?\ or \\.\ prefix, folded.
std::u16string Key(const std::u16string &path) {
  std::u16string key = path;
  if (key.size() >= 4 && key[0] == u'\\' && key[1] == u'\\' && (key[2] == u'?' || key[2] == u'.') && key[3] == u'\\')
    key.erase(0, 4);
  for (char16_t &c : key) c = Fold(c);
  return key;
}

// The kernel's spelling of a link is \??\...; user mode's is \\?\...
std::u16string UserPath(std::u16string link) {
  if (link.compare(0, 4, u"\\??\\") == 0) link[1] = u'\\';
  return link;
}

}  // namespace

namespace Kernel {

// Returns copies, so callers hold no lock while they use them.
std::vector<DeviceInterface> EnabledDeviceInterfaces() {
  Registry &registry = Interfaces();
  std::lock_guard guard(registry.lock);
  std::vector<DeviceInterface> out;
  for (const Registered &r : registry.interfaces)
    if (r.enabled) out.push_back(r.entry);
  return out;
}

bool FindDeviceInterface(const std::u16string &path, DeviceInterface &found) {
  std::u16string key = Key(path);
  Registry &registry = Interfaces();
  std::lock_guard guard(registry.lock);
  for (const Registered &r : registry.interfaces)
    if (r.enabled && Key(r.entry.path) == key) {
      found = r.entry;
      return true;
    }
  return false;
}

// Backslashes become # and letters become lowercase: "USB\VID_12AB" gives "usb#vid_12ab". This
// replaces any root instance already assigned to the device, but links registered before keep
// their old names.
void SetDeviceInstanceId(PDEVICE_OBJECT pdo, const std::u16string &instanceId) {
  std::u16string instance;
  for (char16_t c : instanceId) instance.push_back(c == u'\\' ? u'#' : Lower(c));
  Registry &registry = Interfaces();
  std::lock_guard guard(registry.lock);
  registry.instances[pdo] = instance;
}

// The port is written in decimal as the last part.
std::u16string UsbDeviceInstanceId(USHORT vendorId, USHORT productId, ULONG port) {
  // The middle part stands for the parent hub's instance, which is one here.
  char text[64];
  std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X\\5&1f3c5a2b&0&%u", vendorId, productId, port);
  return Widen(text);
}

std::u16string DeviceInterfaceKeyPath(const std::u16string &link) { return platform::DeviceInterfaceKeyPath(link); }

void ObserveDeviceInterfaces(DeviceInterfaceObserver observer) {
  std::lock_guard guard(TheObserver().lock);
  TheObserver().observer = std::move(observer);
}

// Only enabled interfaces are reported as withdrawn; disabled ones are dropped silently. The root
// counter is not rolled back, so the device's number stays unused.
void ForgetDeviceInterfaces(PDEVICE_OBJECT device) {
  Registry &registry = Interfaces();
  std::vector<DeviceInterface> withdrawn;
  {
    std::lock_guard guard(registry.lock);
    for (const Registered &r : registry.interfaces)
      if (r.entry.device == device && r.enabled) withdrawn.push_back(r.entry);
    std::erase_if(registry.interfaces, [&](const Registered &r) { return r.entry.device == device; });
    registry.instances.erase(device);
  }
  Tell(withdrawn, false);
}

}  // namespace Kernel

extern "C" {

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT device, const GUID *category, PUNICODE_STRING referenceString,
                                   PUNICODE_STRING symbolicLinkName) {
  // A reference string may not contain a backslash. It follows the GUID after one.
  if (device == nullptr || category == nullptr || symbolicLinkName == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string reference;
  if (referenceString != nullptr && referenceString->Length != 0) {
    reference.assign(referenceString->Buffer, referenceString->Length / sizeof(WCHAR));
    if (reference.find(u'\\') != std::u16string::npos) return STATUS_INVALID_PARAMETER;
  }
  Registry &registry = Interfaces();
  std::u16string link;
  {
    std::lock_guard guard(registry.lock);
    link = u"\\??\\" + InstanceOf(registry, device) + u"#" + GuidText(*category) +
           (reference.empty() ? u"" : u"\\" + reference);
    // Compared in user mode's spelling, which the entries keep.
    const std::u16string key = Key(UserPath(link));
    auto known = std::find_if(registry.interfaces.begin(), registry.interfaces.end(),
                              [&](const Registered &r) { return Key(r.entry.path) == key; });
    // Registering the same link again keeps a single entry. While the entry is enabled, it keeps
    // its first device.
    if (known == registry.interfaces.end())
      registry.interfaces.push_back({{UserPath(link), *category, reference, device}, false});
    else if (!known->enabled)
      // The same instance again (a device plugged into the port another
      // used and not yet deleted): the link is the new device's.
      known->entry.device = device;
  }
  // The driver receives the kernel spelling with a terminator. The copy includes the c_str
  // terminator, so MaximumLength exceeds Length by 2.
  auto bytes = static_cast<USHORT>(link.size() * sizeof(WCHAR));
  auto *buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), LinkTag));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(buffer, link.c_str(), bytes + sizeof(WCHAR));
  *symbolicLinkName = {bytes, static_cast<USHORT>(bytes + sizeof(WCHAR)), buffer};
  return STATUS_SUCCESS;
}

// Accepts either spelling, since the lookup applies UserPath and Key. Enabling an enabled link
// returns STATUS_OBJECT_NAME_EXISTS, and disabling a disabled one succeeds without effect. Only a
// real change traces and notifies, and the notice goes out after the lock is released.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable) {
  if (symbolicLinkName == nullptr || symbolicLinkName->Buffer == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string key =
      Key(UserPath(std::u16string(symbolicLinkName->Buffer, symbolicLinkName->Length / sizeof(WCHAR))));
  Registry &registry = Interfaces();
  std::vector<DeviceInterface> changed;
  {
    std::lock_guard guard(registry.lock);
    auto found = std::find_if(registry.interfaces.begin(), registry.interfaces.end(),
                              [&](const Registered &r) { return Key(r.entry.path) == key; });
    if (found == registry.interfaces.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (found->enabled == static_cast<bool>(enable)) return enable ? STATUS_OBJECT_NAME_EXISTS : STATUS_SUCCESS;
    found->enabled = enable;
    Runtime::Trace((enable ? "interface enabled: " : "interface disabled: ") + std::string(key.begin(), key.end()));
    changed.push_back(found->entry);
  }
  Tell(changed, enable);
  return STATUS_SUCCESS;
}

// Frees through ExFreePool, which frees with tag 0, and then zeroes the string, so a second call
// finds a null buffer and only zeroes it again.
void RtlFreeUnicodeString(PUNICODE_STRING string) {
  if (string->Buffer != nullptr) ExFreePool(string->Buffer);
  *string = {};
}

}  // extern "C"
