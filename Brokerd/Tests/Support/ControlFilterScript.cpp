#include "ControlFilterScript.h"

#include <cstring>

namespace BrokerTesting {

namespace {

// The KS device controls, as the Windows headers define them.
constexpr ULONG kIoctlKsProperty = 0x2F0003;
constexpr ULONG kIoctlKsEnableEvent = 0x2F0007;
constexpr ULONG kIoctlKsDisableEvent = 0x2F000B;
constexpr ULONG kPropertyGet = 1;
constexpr ULONG kPropertySet = 2;
constexpr ULONG kEventEnable = 1;
constexpr ULONG kEventHandle = 1;
// KSPROPSETID_General; its property 0 is the component id.
constexpr GUID kGeneralPropertySet{0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// KSEVENTDATA of a 64-bit caller: the type, padding, the handle, two reserved.
struct EventData64 {
  ULONG type;
  ULONG padding;
  uint64_t handle;
  uint64_t reserved[2];
};
static_assert(sizeof(EventData64) == 32);

bool SameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

template <class T>
FilterResult Answer(const T &value, void *out, ULONG outSize, ULONG *returned) {
  if (out == nullptr || outSize < sizeof(T)) return FilterResult::BufferTooSmall;
  std::memcpy(out, &value, sizeof(T));
  if (returned) *returned = sizeof(T);
  return FilterResult::Ok;
}

template <class T>
bool Take(const void *data, ULONG size, T &value) {
  if (data == nullptr || size < sizeof(T)) return false;
  std::memcpy(&value, data, sizeof(T));
  return true;
}

}  // namespace

ControlFilterScript::~ControlFilterScript() { ReleaseEvents(); }

FilterResult ControlFilterScript::Control(ULONG code, const void *in, ULONG inSize, void *out, ULONG outSize,
                                          ULONG *returned) {
  if (returned) *returned = 0;
  if (code == kIoctlKsEnableEvent || code == kIoctlKsDisableEvent) return Event(code, in, inSize, out, outSize);
  if (code != kIoctlKsProperty) return FilterResult::InvalidFunction;
  KSPROPERTY property{};
  if (!Take(in, inSize, property)) return FilterResult::BufferTooSmall;
  FilterResult result;
  bool signal = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    result = Property(property, in, inSize, out, outSize, returned);
    signal = result == FilterResult::Ok && property.Flags == kPropertySet && m_autoSignal;
  }
  if (signal) SignalSettings();
  return result;
}

FilterResult ControlFilterScript::Event(ULONG code, const void *in, ULONG inSize, void *out, ULONG outSize) {
  KSEVENT event{};
  EventData64 data{};
  std::lock_guard<std::mutex> guard(m_lock);
  if (!Take(in, inSize, event) || !Take(out, outSize, data)) {
    if (code == kIoctlKsEnableEvent) ++m_refusedEnables;
    return FilterResult::BufferTooSmall;
  }
  if (data.type != kEventHandle) return FilterResult::InvalidParameter;
  void **slot = nullptr;
  if (SameGuid(event.Set, KSEVENTSETID_DeviceSettings)) slot = &m_settingsEvent;
  if (SameGuid(event.Set, KSEVENTSETID_UsbRequest)) slot = &m_requestEvent;
  if (slot == nullptr || event.Id != 0) return FilterResult::NotFound;
  if (code == kIoctlKsEnableEvent) {
    if (event.Flags != kEventEnable) return FilterResult::InvalidParameter;
    void *referenced = m_hooks.reference(m_hooks.context, data.handle);
    if (referenced == nullptr) return FilterResult::InvalidParameter;
    if (*slot) m_hooks.release(m_hooks.context, *slot);
    *slot = referenced;
  } else {
    if (*slot == nullptr) return FilterResult::NotFound;
    m_hooks.release(m_hooks.context, *slot);
    *slot = nullptr;
  }
  return FilterResult::Ok;
}

FilterResult ControlFilterScript::Property(const KSPROPERTY &property, const void *in, ULONG inSize, void *out,
                                           ULONG outSize, ULONG *returned) {
  const bool set = property.Flags == kPropertySet;
  if (!set && property.Flags != kPropertyGet) return FilterResult::InvalidParameter;
  if (SameGuid(property.Set, KSPROPSETID_DeviceSettings))
    return Settings(property.Id, set, in, inSize, out, outSize, returned);
  if (SameGuid(property.Set, KSPROPSETID_DirectStreaming) && !set) {
    if (property.Id == KSPROPERTY_DIRECTSTREAMING_LATENCIES) return Answer(m_state.latencies, out, outSize, returned);
    if (property.Id == KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS) {
      DirectStreamingBufferLimits limits = m_state.limits;
      limits.current = m_state.bufferSize;
      return Answer(limits, out, outSize, returned);
    }
    return FilterResult::NotFound;
  }
  if (SameGuid(property.Set, kGeneralPropertySet) && property.Id == 0 && !set)
    return Answer(kFilterComponentId, out, outSize, returned);
  if (SameGuid(property.Set, KSPROPSETID_UsbRequest) && property.Id == KSPROPERTY_USBREQUEST_CONTROL) {
    UsbRequestProperty request{};
    if (!Take(in, inSize, request) || request.version != kUsbRequestVersion) return FilterResult::InvalidParameter;
    if (out == nullptr || outSize < kUsbRequestDataSize || request.request.length > kUsbRequestDataSize)
      return FilterResult::BufferTooSmall;
    FilterWrite write;
    write.usb = 1;
    write.request = request.request;
    if (set) {
      write.dataLength = request.request.length < sizeof(write.data) ? request.request.length : sizeof(write.data);
      std::memcpy(write.data, out, write.dataLength);
    } else {
      std::memset(out, 0, request.request.length);
    }
    m_writes.push_back(write);
    if (returned) *returned = request.request.length;
    return FilterResult::Ok;
  }
  return FilterResult::NotFound;
}

FilterResult ControlFilterScript::Settings(ULONG id, bool set, const void *in, ULONG inSize, void *out, ULONG outSize,
                                           ULONG *returned) {
  FilterState &s = m_state;
  if (set) {
    ULONG word = 0;
    if (id == KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE) {
      ClockSourceSelection block{};
      if (!Take(out, outSize, block)) return FilterResult::BufferTooSmall;
      if (block.current >= s.clock.count) return FilterResult::InvalidParameter;
      s.clock.current = block.current;
      word = block.current;
    } else {
      if (!Take(out, outSize, word)) return FilterResult::BufferTooSmall;
      if (id == KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE) {
        ULONG index = 0;
        while (index < s.rateCount && s.rates[index] != word) ++index;
        if (index == s.rateCount) return FilterResult::InvalidParameter;
        s.sampleRate = word;
        s.rateStatus.currentIndex = index;
      } else if (id == KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE) {
        s.bufferSize = word;
      } else if (id == KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION) {
        s.productOption = word;
      } else {
        return FilterResult::NotFound;
      }
    }
    FilterWrite write;
    write.property = id;
    write.value = word;
    m_writes.push_back(write);
    return FilterResult::Ok;
  }
  IndexedPropertyRequest indexed{};
  const bool hasIndex = Take(in, inSize, indexed);
  switch (id) {
    case KSPROPERTY_DEVICESETTINGS_VERSIONS:
      if (s.versionsReadable) return Answer(s.versions, out, outSize, returned);
      ++m_refusedVersionReads;
      return FilterResult::NotReady;
    case KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE:
      return Answer(s.sampleRate, out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE:
      return Answer(s.bufferSize, out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_STREAMING:
      return Answer(s.streaming, out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK:
      return Answer(s.clockLock, out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE:
      return Answer(s.clock, out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID:
      if (!hasIndex || indexed.index >= s.sourceCount) return FilterResult::InvalidParameter;
      return Answer(s.sources[indexed.index], out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_RATE_STATUS: {
      RateStatus status = s.rateStatus;
      status.rateCount = s.rateCount;
      return Answer(status, out, outSize, returned);
    }
    case KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT:
      if (!hasIndex || indexed.index >= s.rateCount) return FilterResult::InvalidParameter;
      return Answer(SampleRateAt{s.rateStatus.configurationId, indexed.index, s.rates[indexed.index]}, out, outSize,
                    returned);
    case KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION:
      return Answer(s.productOption, out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_FLAG_A:
      ++m_flagAReads;
      return Answer(s.flagA, out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_FLAG_B:
      return Answer(s.flagB, out, outSize, returned);
    default:
      return FilterResult::NotFound;
  }
}

FilterState ControlFilterScript::State() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_state;
}

void ControlFilterScript::SetState(const FilterState &state) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_state = state;
  if (m_state.rateCount > kFilterMaxRates) m_state.rateCount = kFilterMaxRates;
  if (m_state.sourceCount > kFilterMaxSources) m_state.sourceCount = kFilterMaxSources;
}

std::vector<FilterWrite> ControlFilterScript::Writes() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_writes;
}

void ControlFilterScript::ClearWrites() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_writes.clear();
}

void ControlFilterScript::SignalSettings() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_settingsEvent) m_hooks.signal(m_hooks.context, m_settingsEvent);
}

void ControlFilterScript::SignalRequest() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_requestEvent) m_hooks.signal(m_hooks.context, m_requestEvent);
}

void ControlFilterScript::SetAutoSignal(bool on) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_autoSignal = on;
}

int ControlFilterScript::EnabledEventCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return (m_settingsEvent ? 1 : 0) + (m_requestEvent ? 1 : 0);
}

int ControlFilterScript::RefusedEnableCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_refusedEnables;
}

int ControlFilterScript::RefusedVersionReadCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_refusedVersionReads;
}

int ControlFilterScript::FlagAReadCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_flagAReads;
}

void ControlFilterScript::ReleaseEvents() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (void **slot : {&m_settingsEvent, &m_requestEvent}) {
    if (*slot) m_hooks.release(m_hooks.context, *slot);
    *slot = nullptr;
  }
}

}  // namespace BrokerTesting
