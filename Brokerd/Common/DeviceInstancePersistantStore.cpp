#include "Common/DeviceInstancePersistantStore.h"

#include <algorithm>
#include <vector>

#include "Protocol/AttachSyncRecord.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/PipeMessage.h"
#include "SystemServices/IdBytesHex.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/VariantEquality.h"

namespace {

constexpr char kDeviceInstancePersistantStoreSource[] = "Common\\DeviceInstancePersistantStore";
constexpr char kConstructor[] = "LDeviceInstancePersistantStore::LDeviceInstancePersistantStore";
constexpr WCHAR kParamPrefix[] = u"Param";
constexpr size_t kParamPrefixLength = 5;
// Parameter value names carry at most five digits; a larger number would
// make the cache grow to it, so such a name is not a parameter.
constexpr uint32_t kMaxParamIndex = 99999;

using VN::RegistryLayout::kInitializedValue;
using VN::RegistryLayout::kVersionValue;

// The instance key's path, from the key names of the id the text carries;
// empty for a text that is not a device id text (the broker has refused it
// at start already).
VN::StringW InstanceKeyPath(const VN::StringW &deviceText) {
  BYTE id[kDeviceIdSize];
  if (!ParseDeviceIdText(deviceText.GetChars(), id)) return VN::StringW();
  const std::span<const BYTE, kDeviceIdSize> bytes(id);
  using namespace VN::RegistryLayout;
  return VN::StringW(kDriverKeyPath) + VN::StringW(u"\\") + FormatIdBytesHex(bytes.first<kIdBytes>()) +
         VN::StringW(u"\\") + VN::StringW(kInstancesKey) + VN::StringW(u"\\") +
         FormatIdBytesHex(bytes.last<kIdBytes>());
}

// The index of a parameter value name: the leading digits after "Param" (none
// give 0); false for other names and for numbers above five digits' worth.
bool ParamIndexOf(const VN::StringW &name, uint32_t *index) {
  const WCHAR *chars = name.GetChars();
  if (std::char_traits<char16_t>::compare(chars, kParamPrefix, kParamPrefixLength) != 0 ||
      std::char_traits<char16_t>::length(chars) < kParamPrefixLength)
    return false;
  uint32_t value = 0;
  for (const WCHAR *p = chars + kParamPrefixLength; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + static_cast<uint32_t>(*p - u'0');
    if (value > kMaxParamIndex) return false;
  }
  *index = value;
  return true;
}

VN::StringW ParamValueName(uint32_t index) {
  VN::StringW digits;
  digits.Format(u"0000%u", index);
  std::u16string text(digits.GetChars());
  return VN::StringW((std::u16string(kParamPrefix) + text.substr(text.size() - 5)).c_str());
}

void EnsureCount(VN::Array<VN::VariantEx> &cache, uint32_t index) {
  if (static_cast<LONG>(index) >= cache.GetCount()) cache.SetCount(static_cast<LONG>(index) + 1);
}

}  // namespace

VN::RCPtr<LDeviceInstancePersistantStore> LDeviceInstancePersistantStore::Create(const VN::StringW &deviceIdText) {
  return Create(deviceIdText, VN::RCPtr<IControlFilterOpener>(new Win32ControlFilterOpener));
}

VN::RCPtr<LDeviceInstancePersistantStore> LDeviceInstancePersistantStore::Create(
    const VN::StringW &deviceIdText, const VN::RCPtr<IControlFilterOpener> &opener) {
  return VN::RCPtr<LDeviceInstancePersistantStore>(new LDeviceInstancePersistantStore(deviceIdText, opener));
}

LDeviceInstancePersistantStore::LDeviceInstancePersistantStore(const VN::StringW &deviceIdText,
                                                               const VN::RCPtr<IControlFilterOpener> &opener)
    : m_opener(opener), m_deviceText(deviceIdText) {
  const VN::StringW path = InstanceKeyPath(deviceIdText);
  if (!path.IsEmpty()) m_instanceKey = VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, path, false);
  if (!m_instanceKey || m_instanceKey->Open(false) < 0)
    VN::ThrowException<std::runtime_error>("Access Denied when opening device instance registry key.", kConstructor,
                                           kDeviceInstancePersistantStoreSource, 45);
  m_instanceKey->Close();
  m_valuesKey = VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, path, false);
  m_valuesKey->Open(false);
  m_attachedKey = m_instanceKey->CreateSubKey(VN::RegistryLayout::kAttachedKey);
  if (!m_attachedKey)
    VN::ThrowException<std::runtime_error>("Access Denied when opening device attached registry key.", kConstructor,
                                           kDeviceInstancePersistantStoreSource, 51);
  m_changeEvent = VN::LEvent::Create(true);
  {
    VN::RCPtr<VN::LThreadWorker> self(this);
    m_watch = VN::LEventGatedThreader::Create(m_changeEvent, self, nullptr);
  }
  // The watch thread's reference to the store is internal: the release of
  // the last outside reference stops it.
  AddInternalReferences(1);
  m_attachedKey->Open(false);
  ArmWatch();
  VN::CriticalSectionLock guard(m_lock);
  Start();
}

LDeviceInstancePersistantStore::~LDeviceInstancePersistantStore() = default;

HRESULT LDeviceInstancePersistantStore::ReleaseInternalReferences() {
  if (!m_watch) return S_OK;
  AddInternalReferences(-1);
  m_watch.Reset();
  if (m_attachedKey) m_attachedKey->Close();
  m_instanceKey->Close();
  {
    VN::CriticalSectionLock values(m_valuesKeyLock);
    m_valuesKey->Close();
  }
  VN::RCPtr<LDriver> driver;
  {
    VN::CriticalSectionLock state(m_stateLock);
    driver = std::move(m_driver);
    m_receiver = nullptr;
  }
  if (driver) driver->SetNotificationReceiver(nullptr);
  return S_OK;
}

VN::RCPtr<LDriver> LDeviceInstancePersistantStore::CurrentDriver() const {
  VN::CriticalSectionLock state(m_stateLock);
  return m_driver;
}

void LDeviceInstancePersistantStore::SetNotificationReceiver(IDriverNotificationReceiver *receiver) {
  if (VN::RCPtr<LDriver> driver = CurrentDriver()) driver->SetNotificationReceiver(receiver);
}

int LDeviceInstancePersistantStore::GetValue(int id, const void *in, int inSize, void *out, int outSize) {
  VN::RCPtr<LDriver> driver = CurrentDriver();
  return driver ? driver->GetValue(id, in, inSize, out, outSize) : 1;
}

int LDeviceInstancePersistantStore::SetValue(int id, const void *in, int inSize, const void *value, int valueSize) {
  VN::RCPtr<LDriver> driver = CurrentDriver();
  return driver ? driver->SetValue(id, in, inSize, value, valueSize) : 1;
}

bool LDeviceInstancePersistantStore::ReadBool(const VN::RCPtr<VN::LRegistryKey> &key, const VN::StringW &name) {
  VN::VariantEx value;
  return key && key->QueryValue(name, value) >= 0 && value.GetBool();
}

bool LDeviceInstancePersistantStore::ReadAttachedValue() { return ReadBool(m_attachedKey, VN::StringW(u"")); }

void LDeviceInstancePersistantStore::ArmWatch() {
  if (m_attachedKey && m_attachedKey->IsOpen()) m_attachedKey->WatchChanges(m_changeEvent, false);
}

void LDeviceInstancePersistantStore::ReadLastPath() {
  VN::VariantEx value;
  if (m_instanceKey->QueryValue(VN::StringW(VN::RegistryLayout::kLastPathValue), value) >= 0 && value.GetType() == 9) {
    m_path.AssignNarrow(value.GetString(), -1);
  } else {
    m_path = VN::StringW();
  }
}

// The receiver changes only under the store's lock, which the callers hold,
// so it stays what this returns while they hand it to a new driver outside
// the inner lock.
IDriverNotificationReceiver *LDeviceInstancePersistantStore::Receiver() const {
  VN::CriticalSectionLock state(m_stateLock);
  return m_receiver;
}

// Under the store's lock.
void LDeviceInstancePersistantStore::Start() {
  bool attached = ReadAttachedValue();
  ReadLastPath();
  if (attached && ReadBool(m_instanceKey, VN::StringW(kInitializedValue))) {
    // Set up before: the driver is opened silently, with no device-ready.
    VN::RCPtr<LDriver> driver = LDriver::Create(m_path, m_opener);
    driver->SetNotificationReceiver(Receiver());
    VN::CriticalSectionLock state(m_stateLock);
    m_driver = driver;
    m_attached = true;
  }
  SetAttached(attached);
}

// Under the store's lock. The receiver is called with only that lock held.
void LDeviceInstancePersistantStore::SetAttached(bool attached) {
  IDriverNotificationReceiver *receiver = nullptr;
  if (attached) {
    {
      VN::CriticalSectionLock state(m_stateLock);
      if (m_attached) return;
      m_attached = true;
    }
    ReadLastPath();
    VN::RCPtr<LDriver> driver = LDriver::Create(m_path, m_opener);
    receiver = Receiver();
    driver->SetNotificationReceiver(receiver);
    VN::RCPtr<LDriver> previous;
    {
      VN::CriticalSectionLock state(m_stateLock);
      previous = std::move(m_driver);
      m_driver = driver;
    }
    if (previous) previous->SetNotificationReceiver(nullptr);
    previous.Reset();
    if (!receiver) return;
    if (receiver->OnDriverNotification(DriverNotificationDeviceReady, nullptr, 0) == 0) {
      m_instanceKey->SetValue(VN::StringW(kInitializedValue), VN::Variant(true));
    } else {
      receiver->OnDriverNotification(DriverNotificationDeviceGone, nullptr, 0);
    }
    return;
  }
  VN::RCPtr<LDriver> driver;
  {
    VN::CriticalSectionLock state(m_stateLock);
    if (!m_attached) return;
    m_attached = false;
    driver = std::move(m_driver);
    receiver = m_receiver;
  }
  // No delivery is under way once the receiver is cleared; the release then
  // stops the driver's threads, wherever its last reference goes.
  if (driver) driver->SetNotificationReceiver(nullptr);
  driver.Reset();
  if (receiver) receiver->OnDriverNotification(DriverNotificationDeviceGone, nullptr, 0);
}

// The watch is armed again before the value is read, so a change that lands
// between the read and the re-arming is not lost.
int LDeviceInstancePersistantStore::Run(const VN::RCPtr<VN::LRefCountedObject> &) {
  VN::CriticalSectionLock guard(m_lock);
  if (!m_attachedKey || !m_attachedKey->IsOpen()) return 0;
  ArmWatch();
  SetAttached(ReadAttachedValue());
  return 0;
}

void LDeviceInstancePersistantStore::AttachReceiver(IDriverNotificationReceiver *receiver) {
  VN::CriticalSectionLock guard(m_lock);
  VN::RCPtr<LDriver> driver;
  {
    VN::CriticalSectionLock state(m_stateLock);
    m_receiver = receiver;
    driver = m_driver;
  }
  if (!driver) return;
  driver->SetNotificationReceiver(receiver);
  if (!ReadBool(m_instanceKey, VN::StringW(kInitializedValue)) && receiver) {
    receiver->OnDriverNotification(DriverNotificationDeviceReady, nullptr, 0);
    m_instanceKey->SetValue(VN::StringW(kInitializedValue), VN::Variant(true));
  }
}

void LDeviceInstancePersistantStore::DetachReceiver(IDriverNotificationReceiver *receiver) {
  VN::CriticalSectionLock guard(m_lock);
  VN::RCPtr<LDriver> driver;
  {
    VN::CriticalSectionLock state(m_stateLock);
    if (m_receiver != receiver) return;
    m_receiver = nullptr;
    driver = m_driver;
  }
  if (driver) driver->SetNotificationReceiver(nullptr);
}

bool LDeviceInstancePersistantStore::IsAttached() const {
  VN::CriticalSectionLock state(m_stateLock);
  return m_attached;
}

bool LDeviceInstancePersistantStore::IsAttachWithdrawn() { return !ReadAttachedValue(); }

int LDeviceInstancePersistantStore::AttachSynchronize(int64_t token) {
  bool attached;
  IDriverNotificationReceiver *receiver;
  {
    VN::CriticalSectionLock state(m_stateLock);
    attached = m_attached;
    receiver = m_receiver;
  }
  if (receiver) {
    VN::Variant record = MakeAttachSyncRecord(token, attached);
    size_t size = 0;
    const void *data = record.GetData(&size);
    receiver->OnDriverNotification(DriverNotificationAttachSync, data, static_cast<uint32_t>(size));
  }
  return attached ? 0 : 1;
}

bool LDeviceInstancePersistantStore::CheckVersionAndLoad() {
  VN::VariantEx version;
  HRESULT read = m_instanceKey->QueryValue(VN::StringW(kVersionValue), version);
  VN::Variant zero;
  zero.SetInt32(0);
  m_instanceKey->SetValue(VN::StringW(kVersionValue), zero);
  if (read < 0 || version.GetInt32() != 0) {
    VN::CriticalSectionLock state(m_stateLock);
    m_cache.SetCount(0);
    return true;
  }
  LoadParamValues();
  return false;
}

// A value that is not a whole block, or whose data would not fit one pipe
// message, loads as an empty value at its index.
void LDeviceInstancePersistantStore::LoadParamValues() {
  VN::StringArrayW names;
  if (m_instanceKey->GetValueNames(names) < 0) return;
  std::vector<VN::StringW> sorted;
  for (LONG i = 0; i < names.GetCount(); ++i) sorted.push_back(*names.GetAt(i));
  std::sort(sorted.begin(), sorted.end(), [](const VN::StringW &a, const VN::StringW &b) {
    return std::u16string_view(a.GetChars()) < std::u16string_view(b.GetChars());
  });
  for (auto name = sorted.rbegin(); name != sorted.rend(); ++name) {
    uint32_t index = 0;
    if (!ParamIndexOf(*name, &index)) continue;
    VN::VariantEx value;
    size_t size = 0;
    if (m_instanceKey->QueryValue(*name, value) < 0 || (value.GetData(&size), size > kPipeValueMaxDataSize))
      value = VN::VariantEx();
    VN::CriticalSectionLock state(m_stateLock);
    EnsureCount(m_cache, index);
    m_cache.GetAt(static_cast<LONG>(index))->Assign(value);
  }
}

int LDeviceInstancePersistantStore::StoreParamValue(uint32_t index, const VN::Variant &value, bool persist) {
  bool write;
  {
    VN::CriticalSectionLock state(m_stateLock);
    EnsureCount(m_cache, index);
    VN::VariantEx &cached = *m_cache.GetAt(static_cast<LONG>(index));
    if (VN::VariantEquals(cached, value)) return 1;
    cached.Variant::Assign(value);
    write = persist && m_persist;
  }
  if (write) WriteParamValue(index, value);
  return 0;
}

// A write that fails on the open key (deleted meanwhile, or never opened) is
// made once more on the key opened afresh, which creates it again.
void LDeviceInstancePersistantStore::WriteParamValue(uint32_t index, const VN::Variant &value) {
  const VN::StringW name = ParamValueName(index);
  VN::CriticalSectionLock values(m_valuesKeyLock);
  if (m_valuesKey->IsOpen() && m_valuesKey->SetValue(name, value) >= 0) return;
  m_valuesKey->Close();
  m_valuesKey->Open(false);
  m_valuesKey->SetValue(name, value);
}

bool LDeviceInstancePersistantStore::GetCachedValue(uint32_t index, VN::VariantEx &out) const {
  VN::CriticalSectionLock state(m_stateLock);
  if (static_cast<LONG>(index) >= m_cache.GetCount() || index > static_cast<uint32_t>(INT32_MAX)) {
    out = VN::VariantEx();
    return false;
  }
  out.Variant::Assign(*m_cache.GetAt(static_cast<LONG>(index)));
  return true;
}

void LDeviceInstancePersistantStore::SetPersist(bool persist) {
  VN::CriticalSectionLock state(m_stateLock);
  m_persist = persist;
}
