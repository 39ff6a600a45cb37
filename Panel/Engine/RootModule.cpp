/*
 * Implements the root of the panel's parameter tree: sets go to the broker through the client
 * library, and reads come from a per-slot cache. The reader thread's reports update that cache and
 * notify the panel's callback when a value changes. A per-slot count of those reports lets a set,
 * or the initial load, see that the broker spoke in the meantime and keep the broker's value.
 */
#include "RootModule.h"

#include "ParameterModules/ModuleChecks.h"
#include "Utilities/Storage/VariantEquality.h"

namespace {

constexpr const char *kSource = "Engine\\RootModule";

// An offline root passes a fixed marker; an empty or null path becomes null.
const WCHAR *LibraryPathFor(bool offline, const WCHAR *path) {
  if (offline) return u"NoLoad";
  return path && path[0] ? path : nullptr;
}

}  // namespace

LRootModule::LRootModule(bool offline, const WCHAR *libraryPath)
    : IRootModule(offline), m_parmlink(LibraryPathFor(offline, libraryPath)) {}

VN::RCPtr<LRootModule> LRootModule::Create(bool offline, const WCHAR *libraryPath) {
  VN::RCPtr<LRootModule> root(new LRootModule(offline, libraryPath));
  root->CreateSubModules();
  return root;
}

void LRootModule::CreateSubModules() { m_device = LDevice::Create(); }

int LRootModule::SlotOf(int id) const {
  // Unsigned subtraction turns ids below the first into huge values, so one compare rejects both
  // sides: with first id 100 and fourteen slots, id 113 gives slot 13, while ids 114 and 99 give
  // -1.
  const unsigned slot = static_cast<unsigned>(id) - static_cast<unsigned>(GetFirstParamID());
  return slot < static_cast<unsigned>(kParamCount) ? static_cast<int>(slot) : -1;
}

int LRootModule::SetParamValueLocal(int, const VN::Variant &) {
  ThrowLogicError({"LRootModule::SetParamValueLocal", kSource, 25});
}

VN::Variant LRootModule::GetParamValueLocal(int) const {
  ThrowLogicError({"LRootModule::GetParamValueLocal", kSource, 31});
}

// Only sends to the broker; the cache changes when SetParamValue succeeds or when a report
// arrives.
int LRootModule::SetParamValueChild(int id, const VN::Variant &value) { return m_parmlink.SetParamValue(id, value); }

VN::Variant LRootModule::GetParamValueChild(int id) const { return GetStoredParamValue(id); }

VN::Variant LRootModule::GetStoredParamValue(int id) const {
  // The reader thread writes the cache under the same mutex.
  VN::CriticalSectionLock lock(m_mutex);
  const int slot = SlotOf(id);
  return slot < 0 ? VN::Variant() : m_cache[slot];
}

int LRootModule::UpdateParamValue(int id, const VN::Variant &value) {
  VN::CriticalSectionLock lock(m_mutex);
  const int slot = SlotOf(id);
  if (slot < 0) return -1;
  // An equal value changes nothing and notifies nobody, so a report echoing a set is not notified
  // twice.
  if (!VN::VariantEquals(m_cache[slot], value)) {
    m_cache[slot] = value;
    NotifyParamValue(id, value);
  }
  return 0;
}

void LRootModule::NotifyParamValue(int id, const VN::Variant &value) {
  // Callers hold m_mutex while the callback runs.
  if (m_callback) m_callback(m_callbackContext, id, value);
}

int LRootModule::SetParamValue(int id, const VN::Variant &value) {
  if (IsOffline()) return IRootModule::SetParamValue(id, value);
  const VN::RCPtr<LParameterizedModule> owner = GetParamModule(id);
  // An id that no module owns fails with E_FAIL.
  if (!owner) return E_FAIL;
  const int slot = SlotOf(id);
  uint32_t heard = 0;
  {
    VN::CriticalSectionLock lock(m_mutex);
    // The report count before the send, compared with the count after it.
    if (slot >= 0) heard = m_heard[slot];
  }
  // Sent without the mutex, so the reader thread can store a report while the send is under way.
  const int result = owner->SetParamValueLocal(id, value);
  if (result < 0) return result;
  VN::CriticalSectionLock lock(m_mutex);
  // The broker's answer (a correction of a refused set) can reach the reader
  // thread before the send returns; it is newer than the value sent.
  if (slot >= 0 && m_heard[slot] != heard) return 0;
  // Reached only when no report came in: the sent value is cached, and notified if it differs.
  return UpdateParamValue(id, value);
}

VN::Variant LRootModule::GetParamValue(int id) {
  const int relative = id - GetFirstParamID();
  VN::Variant value;
  // The latency and attached-state ids skip the cache and ask the library on each read; offline,
  // attached state reads false without asking.
  if (relative == ParamIdLatencies) {
    m_parmlink.GetParamValue(id, value);
    return value;
  }
  if (relative == ParamIdAttachedState) {
    if (IsOffline()) return VN::Variant(false);
    m_parmlink.GetParamValue(id, value);
    return value;
  }
  return IRootModule::GetParamValue(id);
}

int LRootModule::RequestParamValues(int firstId, int count) {
  for (int i = 0; i < count; ++i) {
    const int id = firstId + i;
    VN::Variant value;
    // Attached state is asked of the library even offline, unlike GetParamValue; each id is
    // notified whether or not it changed.
    if (id - GetFirstParamID() == ParamIdAttachedState) {
      m_parmlink.GetParamValue(id, value);
    } else {
      value = GetParamValue(id);
    }
    NotifyParamValue(id, value);
  }
  return 0;
}

void LRootModule::SetNotificationCallback(NotificationCallback callback, void *context) {
  m_callback = callback;
  m_callbackContext = context;
}

void LRootModule::OnDeviceParamValue(int id, const VN::Variant &value) {
  VN::CriticalSectionLock lock(m_mutex);
  // Attached-state reports stay out of the cache: they are notified at once and never counted.
  if (id - GetFirstParamID() == ParamIdAttachedState) {
    NotifyParamValue(id, value);
    return;
  }
  const int slot = SlotOf(id);
  if (slot < 0) return;
  // Counted even when the value is equal, so a set or load under way learns that the broker spoke.
  ++m_heard[slot];
  if (!VN::VariantEquals(m_cache[slot], value)) UpdateParamValue(id, value);
}

void LRootModule::DeviceParamCallback(void *root, const ZADI_DeviceID *, int id, const VN::Variant *value) {
  // root is the context ConnectDevice gave the library.
  static_cast<LRootModule *>(root)->OnDeviceParamValue(id, *value);
}

int LRootModule::ConnectDevice(const ZADI_DeviceID &device) {
  m_deviceId = device;
  return m_parmlink.ConnectDevice(&device, DeviceParamCallback, this);
}

void LRootModule::LoadParamValues() {
  for (int slot = 0; slot < kParamCount; ++slot) {
    uint32_t heard = 0;
    {
      VN::CriticalSectionLock lock(m_mutex);
      heard = m_heard[slot];
    }
    VN::Variant value;
    const int result = m_parmlink.GetParamValue(slot, value);
    VN::CriticalSectionLock lock(m_mutex);
    // A failed read, or one overtaken by a report, leaves the slot as it was; nothing is notified.
    if (result >= 0 && m_heard[slot] == heard) m_cache[slot] = value;
  }
}
