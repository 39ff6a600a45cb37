/*
 * Keeps the process's device list. FindDevices rebuilds it from the driver key's instance subkeys,
 * keeps devices still in use, then sorts it. The other calls look an id up under the manager mutex
 * and call the device after releasing that mutex. An id is 16 device-type bytes built from the
 * fixed vendor and product ids, then 16 bytes parsed from the instance key's hex name.
 */
#include "DeviceManager.h"

#include <cstring>
#include <memory>

#include "LibraryModule.h"
#include "SystemServices/IdBytesHex.h"
#include "SystemServices/RegistryLayout.h"

namespace {

constexpr DWORD kVendorId = 0x8C3F;
constexpr DWORD kProductId = 0xC3D7;
constexpr int kTypeBytes = 8;

// Lowest byte first: 0x11223344 is stored as 44 33 22 11.
void StoreLittleEndian(DWORD value, BYTE *out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

// Whether b goes before a.
bool GoesBefore(const LDevice &a, const LDevice &b) {
  // Attached beats detached; otherwise the later time wins, so for a attached at 5 and b at 9, b
  // goes before a.
  if (a.IsAttached() != b.IsAttached()) return b.IsAttached();
  if (a.IsAttached()) return a.GetLastAttachTime() < b.GetLastAttachTime();
  return a.GetLastDetachTime() < b.GetLastDetachTime();
}

}  // namespace

void MakeDeviceTypeKeyBytes(DWORD vendorId, DWORD productId, BYTE out[16]) {
  StoreLittleEndian(0x04030201, out);
  StoreLittleEndian(vendorId, out + 4);
  StoreLittleEndian(productId, out + 8);
  StoreLittleEndian(0xADFBCADE, out + 12);
}

// Bubble sort: each pass carries the entry that goes last to index last; equal keys are never
// swapped, and a pass with no exchange ends the sort.
void LDeviceManager::DeviceArray::Sort() {
  for (LONG last = GetCount() - 1; last > 0; --last) {
    bool exchanged = false;
    for (LONG j = 0; j < last; ++j) {
      if (GoesBefore(**GetAt(j), **GetAt(j + 1))) {
        Swap(j, j + 1);
        exchanged = true;
      }
    }
    if (!exchanged) return;
  }
}

LDeviceManager::~LDeviceManager() { ReleaseAll(); }

VN::RCPtr<LDevice> LDeviceManager::FindDevice(const ZADI_DeviceID &id) {
  VN::CriticalSectionLock lock(m_mutex);
  for (LONG i = m_devices.GetCount() - 1; i >= 0; --i) {
    const VN::RCPtr<LDevice> &device = *m_devices.GetAt(i);
    // The whole id is compared; the returned reference keeps the device alive after a later
    // removal from the list.
    if (std::memcmp(device->GetId().bytes, id.bytes, sizeof(id.bytes)) == 0) return device;
  }
  return {};
}

VN::RCPtr<LDevice> LDeviceManager::FindInUse(const ZADI_DeviceID &id) {
  VN::RCPtr<LDevice> device = FindDevice(id);
  return device && device->IsInUse() ? device : VN::RCPtr<LDevice>();
}

void LDeviceManager::ListInstances() {
  using namespace VN::RegistryLayout;
  VN::RCPtr<VN::LRegistryKey> typeKey = m_driverKey->OpenSubKey(kDeviceTypeKeyName);
  VN::RCPtr<VN::LRegistryKey> instances = typeKey ? typeKey->OpenSubKey(kInstancesKey) : VN::RCPtr<VN::LRegistryKey>();
  VN::LRegistryKey::KeyArray keys;
  if (!instances || instances->GetSubKeys(keys) != 0) return;
  for (LONG i = 0; i < keys.GetCount(); ++i) {
    // The array hands out constant pointers; reading a value opens the key
    // for the call, which needs the object itself.
    VN::RCPtr<VN::LRegistryKey> key(const_cast<VN::LRegistryKey *>(keys.GetAt(i)->Get()));
    ZADI_DeviceID id;
    MakeDeviceTypeKeyBytes(kVendorId, kProductId, id.bytes);
    VN::RegistryLayout::ParseIdBytesHex(key->GetName(), std::span<BYTE, 16>(id.bytes + 16, 16));
    // FindDevices holds the manager mutex here and FindDevice takes it again, so the mutex must
    // let its owner re-enter; a device already listed, such as one kept in use, is reused and its
    // state read again.
    VN::RCPtr<LDevice> device = FindDevice(id);
    if (!device) {
      device = VN::RCPtr<LDevice>(new LDevice(id));
      m_devices.Add(device);
    }
    device->ReadInstanceState(key);
  }
}

int LDeviceManager::FindDevices(VN::Variant *out) {
  VN::CriticalSectionLock lock(m_mutex);
  if (!m_driverKey) {
    m_driverKey = OpenDriverKey();
    // The key is opened once and kept; while it is missing the list is left untouched.
    if (!m_driverKey) return ZADI_NoDriverKey;
  }
  // Walking backwards keeps the unvisited indices valid after a removal; an instance gone from the
  // registry survives only while in use.
  for (LONG i = m_devices.GetCount() - 1; i >= 0; --i)
    if (!(*m_devices.GetAt(i))->IsInUse()) m_devices.RemoveAt(i, 1);
  ListInstances();
  m_devices.Sort();

  const size_t size = sizeof(ZADI_DeviceID) * static_cast<size_t>(m_devices.GetCount());
  // With no devices one byte is still allocated, and the variant gets zero bytes.
  std::unique_ptr<BYTE[]> ids(new BYTE[size ? size : 1]);
  for (LONG i = 0; i < m_devices.GetCount(); ++i)
    std::memcpy(ids.get() + i * sizeof(ZADI_DeviceID), (*m_devices.GetAt(i))->GetId().bytes, sizeof(ZADI_DeviceID));
  out->SetFromData(kTypeBytes, ids.get(), size);
  return 0;
}

// The manager's mutex covers the list only (FindDevice): every device call
// runs after it is released, on a reference of its own.
int LDeviceManager::ConnectDevice(const ZADI_DeviceID &id, ZADI_ParamCallback callback, void *context) {
  VN::RCPtr<LDevice> device = FindDevice(id);
  return device ? device->Connect(callback, context) : ZADI_NotListed;
}

int LDeviceManager::DisconnectDevice(const ZADI_DeviceID &id) {
  VN::RCPtr<LDevice> device = FindDevice(id);
  return device ? device->Disconnect() : ZADI_NotListed;
}

int LDeviceManager::IsDeviceConnected(const ZADI_DeviceID &id) {
  VN::RCPtr<LDevice> device = FindDevice(id);
  if (!device) return ZADI_NotListed;
  return device->IsConnected() ? ZADI_OK : ZADI_NotConnected;
}

int LDeviceManager::RequestParamValues(const ZADI_DeviceID &id, int firstParamId, int count) {
  VN::RCPtr<LDevice> device = FindInUse(id);
  return device ? device->RequestParamValues(firstParamId, count) : ZADI_NotListed;
}

int LDeviceManager::GetParamValue(const ZADI_DeviceID &id, int paramId, VN::Variant *out) {
  VN::RCPtr<LDevice> device = FindInUse(id);
  return device ? device->GetParamValue(paramId, out) : ZADI_NotListed;
}

int LDeviceManager::SetParamValue(const ZADI_DeviceID &id, int paramId, const VN::Variant *value) {
  VN::RCPtr<LDevice> device = FindInUse(id);
  return device ? device->SetParamValue(paramId, value) : ZADI_NotListed;
}

// The list is emptied first and the devices disconnected after, without the
// mutex: a callback that calls the library meanwhile finds its id forgotten.
int LDeviceManager::ReleaseAll() {
  // The copied references keep each device alive until its Disconnect returns, after the list has
  // dropped it.
  DeviceArray released;
  {
    VN::CriticalSectionLock lock(m_mutex);
    for (LONG i = 0; i < m_devices.GetCount(); ++i) released.Add(*m_devices.GetAt(i));
    m_devices.RemoveAll();
  }
  for (LONG i = 0; i < released.GetCount(); ++i) (*released.GetAt(i))->Disconnect();
  return 0;
}
