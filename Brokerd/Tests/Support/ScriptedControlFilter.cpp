#include "ScriptedControlFilter.h"

#include <winioctl.h>

#include <ks.h>

#include <cstring>

namespace BrokerTesting {

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

template <class T>
BOOL Answer(const T &value, void *out, DWORD outSize, DWORD *returned) {
  if (out == nullptr || outSize < sizeof(T)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, &value, sizeof(T));
  if (returned) *returned = sizeof(T);
  return TRUE;
}

template <class T>
bool Take(const void *data, DWORD size, T &value) {
  if (data == nullptr || size < sizeof(T)) return false;
  std::memcpy(&value, data, sizeof(T));
  return true;
}

class UnopenedFilter : public IControlFilter {
 public:
  BOOL IoControl(DWORD, void *, DWORD, void *, DWORD, DWORD *) override { return Fail(ERROR_INVALID_HANDLE); }
};

}  // namespace

BOOL ScriptedControlFilter::IoControl(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned) {
  if (code == IOCTL_KS_ENABLE_EVENT || code == IOCTL_KS_DISABLE_EVENT) return Event(code, in, inSize, out, outSize);
  if (code != IOCTL_KS_PROPERTY) return Fail(ERROR_INVALID_FUNCTION);
  KSPROPERTY property{};
  if (!Take(in, inSize, property)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  BOOL result;
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    result = Property(property, in, inSize, out, outSize, returned);
    changed = result && property.Flags == KSPROPERTY_TYPE_SET;
  }
  if (changed) Changed();
  return result;
}

BOOL ScriptedControlFilter::Event(DWORD code, const void *in, DWORD inSize, void *out, DWORD outSize) {
  KSEVENT event{};
  KSEVENTDATA data{};
  std::lock_guard<std::mutex> guard(m_lock);
  if (!Take(in, inSize, event) || !Take(out, outSize, data)) {
    if (code == IOCTL_KS_ENABLE_EVENT) ++m_refusedEnables;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (data.NotificationType != KSEVENTF_EVENT_HANDLE) return Fail(ERROR_INVALID_PARAMETER);
  HANDLE *slot = nullptr;
  if (IsEqualGUID(event.Set, KSEVENTSETID_DeviceSettings)) slot = &m_settingsEvent;
  if (IsEqualGUID(event.Set, KSEVENTSETID_UsbRequest)) slot = &m_requestEvent;
  if (slot == nullptr || event.Id != 0) return Fail(ERROR_NOT_FOUND);
  if (code == IOCTL_KS_ENABLE_EVENT) {
    if (event.Flags != KSEVENT_TYPE_ENABLE) return Fail(ERROR_INVALID_PARAMETER);
    *slot = data.EventHandle.Event;
  } else {
    if (*slot != data.EventHandle.Event) return Fail(ERROR_NOT_FOUND);
    *slot = nullptr;
  }
  return TRUE;
}

BOOL ScriptedControlFilter::Property(const KSPROPERTY &property, const void *in, DWORD inSize, void *out, DWORD outSize,
                                     DWORD *returned) {
  const bool set = property.Flags == KSPROPERTY_TYPE_SET;
  if (!set && property.Flags != KSPROPERTY_TYPE_GET) return Fail(ERROR_INVALID_PARAMETER);
  if (IsEqualGUID(property.Set, KSPROPSETID_DeviceSettings))
    return Settings(property.Id, set, in, inSize, out, outSize, returned);
  if (IsEqualGUID(property.Set, KSPROPSETID_DirectStreaming) && !set) {
    if (property.Id == KSPROPERTY_DIRECTSTREAMING_LATENCIES) return Answer(m_state.latencies, out, outSize, returned);
    if (property.Id == KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS) {
      DirectStreamingBufferLimits limits = m_state.limits;
      limits.current = m_state.bufferSize;
      return Answer(limits, out, outSize, returned);
    }
    return Fail(ERROR_NOT_FOUND);
  }
  if (IsEqualGUID(property.Set, KSPROPSETID_UsbRequest) && property.Id == KSPROPERTY_USBREQUEST_CONTROL) {
    UsbRequestProperty request{};
    if (!Take(in, inSize, request) || request.version != kUsbRequestVersion) return Fail(ERROR_INVALID_PARAMETER);
    if (out == nullptr || outSize < kUsbRequestDataSize || request.request.length > kUsbRequestDataSize)
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    FilterWrite write;
    write.usb = true;
    write.request = request.request;
    if (set) {
      const auto *bytes = static_cast<const BYTE *>(out);
      write.data.assign(bytes, bytes + request.request.length);
    } else {
      std::memset(out, 0, request.request.length);
    }
    m_writes.push_back(write);
    if (returned) *returned = request.request.length;
    return TRUE;
  }
  return Fail(ERROR_NOT_FOUND);
}

BOOL ScriptedControlFilter::Settings(ULONG id, bool set, const void *in, DWORD inSize, void *out, DWORD outSize,
                                     DWORD *returned) {
  FilterState &s = m_state;
  if (set) {
    ULONG word = 0;
    if (id == KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE) {
      ClockSourceSelection block{};
      if (!Take(out, outSize, block)) return Fail(ERROR_INSUFFICIENT_BUFFER);
      if (block.current >= s.clock.count) return Fail(ERROR_INVALID_PARAMETER);
      s.clock.current = block.current;
      word = block.current;
    } else {
      if (!Take(out, outSize, word)) return Fail(ERROR_INSUFFICIENT_BUFFER);
      if (id == KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE) {
        ULONG index = 0;
        while (index < s.rates.size() && s.rates[index] != word) ++index;
        if (index == s.rates.size()) return Fail(ERROR_INVALID_PARAMETER);
        s.sampleRate = word;
        s.rateStatus.currentIndex = index;
      } else if (id == KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE) {
        s.bufferSize = word;
      } else if (id == KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION) {
        s.productOption = word;
      } else {
        return Fail(ERROR_NOT_FOUND);
      }
    }
    FilterWrite write;
    write.property = id;
    write.value = word;
    m_writes.push_back(write);
    return TRUE;
  }
  IndexedPropertyRequest indexed{};
  const bool hasIndex = Take(in, inSize, indexed);
  switch (id) {
    case KSPROPERTY_DEVICESETTINGS_VERSIONS:
      return s.versionsReadable ? Answer(s.versions, out, outSize, returned) : Fail(ERROR_NOT_READY);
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
      if (!hasIndex || indexed.index >= s.sources.size()) return Fail(ERROR_INVALID_PARAMETER);
      return Answer(s.sources[indexed.index], out, outSize, returned);
    case KSPROPERTY_DEVICESETTINGS_RATE_STATUS: {
      RateStatus status = s.rateStatus;
      status.rateCount = static_cast<ULONG>(s.rates.size());
      return Answer(status, out, outSize, returned);
    }
    case KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT:
      if (!hasIndex || indexed.index >= s.rates.size()) return Fail(ERROR_INVALID_PARAMETER);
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
      return Fail(ERROR_NOT_FOUND);
  }
}

void ScriptedControlFilter::Changed() {
  bool signal;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    signal = m_autoSignal;
  }
  if (signal) SignalSettings();
}

FilterState ScriptedControlFilter::State() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_state;
}

std::vector<FilterWrite> ScriptedControlFilter::Writes() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_writes;
}

void ScriptedControlFilter::ClearWrites() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_writes.clear();
}

void ScriptedControlFilter::SignalSettings() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_settingsEvent) SetEvent(m_settingsEvent);
}

void ScriptedControlFilter::SignalRequest() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_requestEvent) SetEvent(m_requestEvent);
}

void ScriptedControlFilter::SetAutoSignal(bool on) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_autoSignal = on;
}

int ScriptedControlFilter::EnabledEventCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return (m_settingsEvent ? 1 : 0) + (m_requestEvent ? 1 : 0);
}

int ScriptedControlFilter::RefusedEnableCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_refusedEnables;
}

int ScriptedControlFilter::FlagAReadCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_flagAReads;
}

VN::RCPtr<IControlFilter> ScriptedFilterOpener::Open(const VN::StringW &path) {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_opens;
  if (path == m_path) return m_filter;
  return VN::RCPtr<IControlFilter>(new UnopenedFilter);
}

int ScriptedFilterOpener::OpenCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_opens;
}

}  // namespace BrokerTesting
