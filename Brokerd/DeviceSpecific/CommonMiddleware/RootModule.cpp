#include "DeviceSpecific/CommonMiddleware/RootModule.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DeviceSpecific/CommonMiddleware/AudioStatus.h"
#include "DeviceSpecific/CommonMiddleware/DriverStandardProperties.h"
#include "DeviceSpecific/CommonMiddleware/Versions.h"
#include "DeviceSpecific/Device.h"
#include "DeviceSpecific/HostControl.h"
#include "Protocol/ParamIds.h"
#include "Protocol/ParamValues.h"

namespace {

constexpr char kRootModuleSource[] = "CommonMiddleware\\RootModule";
// Readiness probe: up to this many firmware-version reads, 100 ms apart,
// while the device is still starting. It ends early when the device has been
// reported gone meanwhile (Attached false): such a device never answers, and
// waiting kept its filter open, and so its removal pending, for 5 s.
constexpr int kReadinessAttempts = 51;
constexpr DWORD kReadinessPauseMs = 100;
// The gains block: two doubles and the channel.
constexpr size_t kGainsBlockSize = 20;
constexpr uint32_t kMonitorChannels = 8;

VN::Mutex &SingletonLock() {
  static VN::Mutex *lock = new VN::Mutex;
  return *lock;
}

VN::RCPtr<LRootModule> &Singleton() {
  static VN::RCPtr<LRootModule> *root = new VN::RCPtr<LRootModule>;
  return *root;
}

}  // namespace

LRootModule *FindRoot(const LParameterizedModule *module) {
  for (LParameterizedModule *p = const_cast<LParameterizedModule *>(module); p; p = p->GetParent())
    if (auto *root = dynamic_cast<LRootModule *>(p)) return root;
  return nullptr;
}

LRootModule::LRootModule() : IRootModule(false) {}

LRootModule::~LRootModule() = default;

int LRootModule::CreateRootModule(ParamValueCallback callback, void *context,
                                  const VN::RCPtr<LDeviceInstancePersistantStore> &store) {
  VN::RCPtr<LRootModule> root;
  {
    VN::CriticalSectionLock guard(SingletonLock());
    if (Singleton()) return E_FAIL;
    root = VN::RCPtr<LRootModule>(new LRootModule);
    root->m_device = root->CreateDevice();
    Singleton() = root;
  }
  root->m_store = store;
  root->m_callback = callback;
  root->m_context = context;
  root->SetFirstParamID(nullptr, 0, 0);
  store->SetPersist(false);
  root->m_device->SetDefaults();
  store->SetPersist(true);
  if (store->CheckVersionAndLoad()) root->m_device->SetDefaults();
  {
    VN::CriticalSectionLock guard(root->m_lock);
    root->m_enabled = true;
  }
  store->AttachReceiver(root.Get());
  root->m_device->OnCreated();
  return 0;
}

// The store is told to forget the root outside the root's lock: an attach in
// progress holds the store's lock and waits for the root's.
void LRootModule::DestroyRootModule() {
  VN::RCPtr<LRootModule> root = GetRootModule();
  if (!root) return;
  {
    VN::CriticalSectionLock guard(root->m_lock);
    root->m_enabled = false;
  }
  if (root->m_store) root->m_store->DetachReceiver(root.Get());
  VN::CriticalSectionLock guard(SingletonLock());
  if (Singleton().Get() == root.Get()) Singleton().Reset();
}

VN::RCPtr<LRootModule> LRootModule::GetRootModule() {
  VN::CriticalSectionLock guard(SingletonLock());
  return Singleton();
}

VN::RCPtr<LDevice> LRootModule::CreateDevice() { return VN::RCPtr<LDevice>(new LDevice); }

VN::RCPtr<IDevice> LRootModule::GetDevice() { return m_device; }

int LRootModule::SetParamValueLocal(int, const VN::Variant &) {
  VN::ThrowException<std::logic_error>("", "LRootModule::SetParamValueLocal", kRootModuleSource, 30);
}

VN::Variant LRootModule::GetParamValueLocal(int) const {
  VN::ThrowException<std::logic_error>("", "LRootModule::GetParamValueLocal", kRootModuleSource, 36);
}

int LRootModule::SetParamValueChild(int id, const VN::Variant &value) {
  m_store->StoreParamValue(static_cast<uint32_t>(id - GetFirstParamID()), value, true);
  return 0;
}

VN::Variant LRootModule::GetParamValueChild(int id) const { return GetStoredParamValue(id); }

int LRootModule::UpdateParamValue(int id, const VN::Variant &value) {
  const uint32_t index = static_cast<uint32_t>(id) - static_cast<uint32_t>(GetFirstParamID());
  if (index >= static_cast<uint32_t>(kParamCount)) return -1;
  const int result = m_store->StoreParamValue(index, value, true);
  if (result == 0) NotifyParamValue(id, value);
  return result;
}

VN::Variant LRootModule::GetStoredParamValue(int id) const {
  VN::VariantEx value;
  m_store->GetCachedValue(static_cast<uint32_t>(id) - static_cast<uint32_t>(GetFirstParamID()), value);
  return VN::Variant(value);
}

bool LRootModule::StoredBool(int relativeId) const {
  return GetStoredParamValue(GetFirstParamID() + relativeId).GetBool();
}

void LRootModule::NotifyParamValue(int id, const VN::Variant &value) {
  if (m_callback) m_callback(m_context, id, value);
}

int LRootModule::SetParamValue(int id, const VN::Variant &value) {
  VN::CriticalSectionLock guard(m_lock);
  const int relative = id - GetFirstParamID();
  LHostControl &hostControl = m_device->HostControl();
  switch (relative) {
    case ParamIdAttachSync:
      return m_store->AttachSynchronize(value.GetInt64());
    case ParamIdHostLLMEnable:
      return hostControl.SetHostMonitorEnable(value.GetBool());
    case ParamIdHostLLMOn:
      return hostControl.SetHostMonitorState(value.GetBool());
    case ParamIdHostMonitorGains:
      return HostMonitorGains(value);
    default:
      break;
  }
  if (relative >= kFirstSpecialParamId && relative < 0) return E_FAIL;
  const int result = IRootModule::SetParamValue(id, value);
  if (result < 0) NotifyParamValue(id, GetStoredParamValue(id));
  return result;
}

// The block is checked before it is read: at least two gains and a channel,
// and a channel the device has; anything else reaches no device.
int LRootModule::HostMonitorGains(const VN::Variant &value) {
  size_t size = 0;
  const auto *bytes = static_cast<const uint8_t *>(value.GetData(&size));
  if (bytes == nullptr || size < kGainsBlockSize) return E_INVALIDARG;
  double gainA = 0, gainB = 0;
  uint32_t channel = 0;
  std::memcpy(&gainA, bytes, sizeof(gainA));
  std::memcpy(&gainB, bytes + 8, sizeof(gainB));
  std::memcpy(&channel, bytes + 16, sizeof(channel));
  if (channel >= kMonitorChannels) return E_INVALIDARG;
  if (StoredBool(ParamIdASIOMonitor)) return 1;
  return m_device->HostControl().WriteMonitorGains(channel, gainA, gainB);
}

VN::Variant LRootModule::GetParamValue(int id) {
  VN::CriticalSectionLock guard(m_lock);
  const int relative = id - GetFirstParamID();
  if (relative == ParamIdLatencies) {
    int32_t latencies[2] = {0, 0};
    if (m_store->GetValue(DriverValueLatencies, nullptr, 0, latencies, sizeof(latencies)) != 0)
      latencies[0] = latencies[1] = 0;
    return MakeLatencies({static_cast<double>(latencies[0]), static_cast<double>(latencies[1])});
  }
  if (relative == ParamIdAttachedState) return VN::Variant(m_store->IsAttached());
  return IRootModule::GetParamValue(id);
}

// Ids and bounds are unsigned 32-bit numbers: a range that starts below the
// first id and reaches it wraps and notifies nothing.
// The ids from first while below first + count, both unsigned: a range that
// starts below 0 and reaches 0 wraps and walks nothing. The walk visits only
// the ids the root answers, the special range and the cached parameters, so
// a request of any count costs at most that many notifications and holds the
// lock as briefly as a request of them all; ids of the requested range
// beyond them are not notified.
int LRootModule::RequestParamValues(int firstId, int count) {
  VN::CriticalSectionLock guard(m_lock);
  const uint32_t first = static_cast<uint32_t>(firstId);
  const uint32_t span = static_cast<uint32_t>(count);
  if (first + span <= first) return 0;
  std::vector<uint32_t> offsets;
  for (int relative = kFirstSpecialParamId; relative < kParamCount; ++relative) {
    const uint32_t offset = static_cast<uint32_t>(GetFirstParamID()) + static_cast<uint32_t>(relative) - first;
    if (offset < span) offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  const int attachedId = GetFirstParamID() + ParamIdAttachedState;
  for (uint32_t offset : offsets) {
    const int id = static_cast<int>(first + offset);
    if (id == attachedId) NotifyParamValue(id, VN::Variant(m_store->IsAttached()));
    NotifyParamValue(id, GetParamValue(id));
  }
  return 0;
}

void LRootModule::RunExclusive(void (*work)(void *), void *context) {
  VN::CriticalSectionLock guard(m_lock);
  work(context);
}

int LRootModule::OnDriverNotification(int id, const void *data, uint32_t size) {
  VN::CriticalSectionLock guard(m_lock);
  if (!m_enabled) return 0;
  if (id >= DriverValueSampleRate && id <= DriverValueClockLock) {
    m_device->StandardProperties().OnDriverValueChanged(data, size, static_cast<uint32_t>(id + 1024));
  } else if (id == DriverValueStreaming) {
    m_device->AudioStatus().OnStreamingChanged(data, size);
  } else if (id == DriverValueProductOption || id == DriverValueDeviceRestarted) {
    m_device->OnDeviceEvent(id, data, size);
  } else if (id == DriverNotificationDeviceReady) {
    OnDeviceReady();
  } else if (id == DriverNotificationDeviceGone) {
    OnDeviceGone();
  } else if (id == DriverNotificationAttachSync) {
    VN::Variant record;
    record.SetBlob(data, size);
    NotifyParamValue(GetFirstParamID() + ParamIdAttachSync, record);
  }
  return 0;
}

void LRootModule::OnDeviceReady() {
  char text[kDriverVersionTextSize];
  for (int attempt = 0; attempt < kReadinessAttempts; ++attempt) {
    if (m_store->GetValue(DriverValueFirmwareVersionText, nullptr, 0, text, sizeof(text)) == 0) break;
    if (m_store->IsAttachWithdrawn()) break;
    if (attempt + 1 < kReadinessAttempts) Sleep(kReadinessPauseMs);
  }
  m_device->OnDeviceReady();
  NotifyParamValue(GetFirstParamID() + ParamIdAttachedState, VN::Variant(true));
  RequestStatusValues();
}

void LRootModule::OnDeviceGone() {
  NotifyParamValue(GetFirstParamID() + ParamIdAttachedState, VN::Variant(false));
  RequestStatusValues();
}

// Versions, streaming and clock lock: the values that follow the device.
void LRootModule::RequestStatusValues() {
  const int first = GetFirstParamID();
  RequestParamValues(first + kVersionsRange.offset, kVersionsRange.count);
  RequestParamValues(first + kAudioStatusRange.offset, 1);
  RequestParamValues(first + ParamIdClockLock, 1);
}
