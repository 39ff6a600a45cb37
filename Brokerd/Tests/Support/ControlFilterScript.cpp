/*
 * Stands in for the kernel-streaming control filter the broker's device access talks to. Control
 * takes each device control and sends event enables and disables to two registration slots. It
 * runs property requests through Admit, which repeats the kernel-streaming layer's
 * automation-table checks, before Property and Settings answer from a FilterState. Accepted sets
 * change that state by the device's rules and append a FilterWrite to a log that tests read
 * through Writes. Events are referenced, signaled and released through the hooks in m_hooks. One
 * mutex guards the state, the log, the slots and the counters.
 */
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
// 4 + 4 + 8 + 16 bytes: the layout a 64-bit caller passes, with no extra padding.
static_assert(sizeof(EventData64) == 32);

bool SameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Copies sizeof(T) bytes with no size check of its own. Callers rely on Admit having ensured the
// output buffer holds the item's least data size.
template <class T>
FilterResult Answer(const T &value, void *out, ULONG *returned) {
  std::memcpy(out, &value, sizeof(T));
  if (returned) *returned = sizeof(T);
  return FilterResult::Ok;
}

// Refuses a null or short buffer; bytes past sizeof(T) are ignored.
template <class T>
bool Take(const void *data, ULONG size, T &value) {
  if (data == nullptr || size < sizeof(T)) return false;
  std::memcpy(&value, data, sizeof(T));
  return true;
}

// The property items the filter's automation table holds for what the
// script answers: which directions have a handler, and the least request
// and data sizes the kernel-streaming layer lets through to them.
struct Item {
  const GUID *set;
  ULONG id;
  bool canGet;
  bool canSet;
  ULONG minData;
  ULONG minProperty;
};

constexpr ULONG kWord = sizeof(ULONG);
constexpr ULONG kHeader = sizeof(KSPROPERTY);
constexpr ULONG kIndexed = sizeof(IndexedPropertyRequest);

// One entry per set and id; Admit walks them in order and stops at the first entry matching both.
const Item kItems[] = {
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_VERSIONS, true, false, sizeof(DeviceVersions), kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, true, true, kWord, kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, true, true, kWord, kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_STREAMING, true, false, kWord, kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK, true, false, kWord, kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, true, true, sizeof(ClockSourceSelection),
     kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID, true, false,
     sizeof(ClockSourceIdentifier), kIndexed},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS, true, false, sizeof(RateStatus), kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, true, false, sizeof(SampleRateAt),
     kIndexed},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION, false, true, kWord, kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_FLAG_A, true, false, kWord, kHeader},
    {&KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_FLAG_B, true, false, kWord, kHeader},
    {&KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_LATENCIES, true, false,
     sizeof(DirectStreamingLatencies), kHeader},
    {&KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, true, false,
     sizeof(DirectStreamingBufferLimits), kHeader},
    {&KSPROPSETID_UsbRequest, KSPROPERTY_USBREQUEST_CONTROL, true, true, kUsbRequestDataSize,
     sizeof(UsbRequestProperty)},
    {&kGeneralPropertySet, 0, true, false, sizeof(FilterComponentId), kHeader},
};

// The kernel-streaming layer's look-up: Ok when a handler is to run.
FilterResult Admit(const KSPROPERTY &property, ULONG inSize, ULONG outSize) {
  // Flags must be exactly get or exactly set. Any other combination is refused before the table is
  // searched.
  const bool get = property.Flags == kPropertyGet;
  if (!get && property.Flags != kPropertySet) return FilterResult::InvalidParameter;
  bool knownSet = false;
  for (const Item &item : kItems) {
    if (!SameGuid(*item.set, property.Set)) continue;
    knownSet = true;
    if (item.id != property.Id) continue;
    // The checks run in a fixed order (direction, then request size, then data size), so a request
    // wrong in several ways reports the first. A get of PRODUCT_OPTION yields InvalidFunction
    // whatever its sizes.
    if (!(get ? item.canGet : item.canSet)) return FilterResult::InvalidFunction;
    if (inSize < item.minProperty) return FilterResult::InvalidBufferSize;
    if (outSize < item.minData) return FilterResult::BufferTooSmall;
    return FilterResult::Ok;
  }
  // A known set with an unknown id gives NotFound; an unknown set gives SetNotFound.
  return knownSet ? FilterResult::NotFound : FilterResult::SetNotFound;
}

// The buffer-size grid of a rate: the least size and the step (at most 4096).
void GridOf(ULONG rate, ULONG *minimum, ULONG *granularity) {
  // 48000 itself stays on the low grid, 64 in steps of 32. 96000 gives 128 in steps of 64.
  const bool high = rate > 48000;
  *minimum = high ? 128 : 64;
  *granularity = high ? 64 : 32;
}

// The grid value nearest a size (a tie goes to the larger), within the grid.
ULONG Snap(const DirectStreamingBufferLimits &limits, ULONG size) {
  // last is the largest grid value not above maximum. With minimum 64, step 32 and maximum 2000,
  // last is 2000 - 1936 % 32 = 2000 - 16 = 1984.
  const ULONG last = limits.maximum - (limits.maximum - limits.minimum) % limits.granularity;
  if (size <= limits.minimum) return limits.minimum;
  if (size >= last) return last;
  const ULONG lower = size - (size - limits.minimum) % limits.granularity;
  // lower is the grid value at or below size. With minimum 64 and step 32, size 100 gives lower 96
  // with distances 4 and 28, so 96. Size 112 ties at 16 and 16, so 128.
  return size - lower < lower + limits.granularity - size ? lower : lower + limits.granularity;
}

}  // namespace

ControlFilterScript::~ControlFilterScript() { ReleaseEvents(); }

// returned is zeroed first, so every refusal reports no bytes. A null output buffer is admitted as
// size zero, which every table item refuses as too small.
FilterResult ControlFilterScript::Control(ULONG code, const void *in, ULONG inSize, void *out, ULONG outSize,
                                          ULONG *returned, uint64_t callerIn, uint64_t callerOut) {
  if (returned) *returned = 0;
  if (code == kIoctlKsEnableEvent) return Enable(in, inSize, out, outSize, callerOut);
  // Disable needs an input buffer unless the size is zero, which disables both events.
  if (code == kIoctlKsDisableEvent) return in || inSize == 0 ? Disable(inSize, callerIn) : FilterResult::InvalidBufferSize;
  if (code != kIoctlKsProperty) return FilterResult::InvalidFunction;
  KSPROPERTY property{};
  if (!Take(in, inSize, property)) return FilterResult::InvalidBufferSize;
  FilterResult result = Admit(property, inSize, out ? outSize : 0);
  if (result != FilterResult::Ok) return result;
  bool signal = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    result = Property(property, in, inSize, out, returned);
    signal = result == FilterResult::Ok && property.Flags == kPropertySet && m_autoSignal;
  }
  // SignalSettings takes m_lock itself, and std::mutex is not recursive, so the signal has to come
  // after the guard's scope has ended.
  if (signal) SignalSettings();
  return result;
}

// Only missing or short buffers add to m_refusedEnables; the later refusals leave it alone. The
// handle in the caller's KSEVENTDATA becomes an object through the reference hook.
FilterResult ControlFilterScript::Enable(const void *in, ULONG inSize, void *out, ULONG outSize, uint64_t callerOut) {
  KSEVENT event{};
  EventData64 data{};
  std::lock_guard<std::mutex> guard(m_lock);
  if (!Take(in, inSize, event) || !Take(out, outSize, data)) {
    ++m_refusedEnables;
    return FilterResult::InvalidBufferSize;
  }
  if (event.Flags != kEventEnable) return FilterResult::InvalidParameter;
  Registration *slot = nullptr;
  if (SameGuid(event.Set, KSEVENTSETID_DeviceSettings)) slot = &m_settingsEvent;
  if (SameGuid(event.Set, KSEVENTSETID_UsbRequest)) slot = &m_requestEvent;
  if (slot == nullptr) return FilterResult::SetNotFound;
  if (event.Id != 0) return FilterResult::NotFound;
  if (data.type != kEventHandle) return FilterResult::InvalidParameter;
  void *referenced = m_hooks.reference(m_hooks.context, data.handle);
  if (referenced == nullptr) return FilterResult::InvalidParameter;
  // A second enable of the same set releases the object the slot held and replaces it. The slot
  // keeps the caller-side address of the output KSEVENTDATA, which Disable matches.
  if (slot->event) m_hooks.release(m_hooks.context, slot->event);
  *slot = {referenced, callerOut};
  return FilterResult::Ok;
}

// The published form: the enable's KSEVENTDATA in the input buffer, matched
// by its address; an empty input disables both.
FilterResult ControlFilterScript::Disable(ULONG inSize, uint64_t callerIn) {
  // ReleaseEvents takes the lock itself, so the empty case runs before the guard.
  if (inSize == 0) {
    ReleaseEvents();
    return FilterResult::Ok;
  }
  if (inSize < sizeof(EventData64)) return FilterResult::InvalidBufferSize;
  std::lock_guard<std::mutex> guard(m_lock);
  for (Registration *slot : {&m_settingsEvent, &m_requestEvent}) {
    // Matching uses only the caller-side address; the buffer's contents are not read.
    if (slot->event == nullptr || slot->data != callerIn) continue;
    m_hooks.release(m_hooks.context, slot->event);
    *slot = {};
    return FilterResult::Ok;
  }
  return FilterResult::Unsuccessful;
}

// Past the kernel-streaming layer's checks: the item exists for the
// direction and both buffers have its sizes.
FilterResult ControlFilterScript::Property(const KSPROPERTY &property, const void *in, ULONG inSize, void *out,
                                           ULONG *returned) {
  // Admit has already limited set and id to table entries allowed for this direction, with both
  // buffers at least the item's minimum sizes.
  const bool set = property.Flags == kPropertySet;
  if (SameGuid(property.Set, KSPROPSETID_DeviceSettings))
    return Settings(property.Id, set, in, inSize, out, returned);
  // Both DirectStreaming items are get-only, so the direction is not checked. The buffer limits
  // carry the state's current buffer size.
  if (SameGuid(property.Set, KSPROPSETID_DirectStreaming)) {
    if (property.Id == KSPROPERTY_DIRECTSTREAMING_LATENCIES) return Answer(m_state.latencies, out, returned);
    DirectStreamingBufferLimits limits = m_state.limits;
    limits.current = m_state.bufferSize;
    return Answer(limits, out, returned);
  }
  if (SameGuid(property.Set, kGeneralPropertySet)) return Answer(kFilterComponentId, out, returned);
  // Among admitted sets, only UsbRequest remains, and Admit guaranteed the input holds a whole
  // UsbRequestProperty.
  UsbRequestProperty request{};
  std::memcpy(&request, in, sizeof(request));
  if (request.version != kUsbRequestVersion || request.request.length > kUsbRequestDataSize)
    return FilterResult::Unsuccessful;
  FilterWrite write;
  write.usb = 1;
  write.request = request.request;
  // For a set, the payload is read from the output buffer, where a KS property carries its data,
  // and is capped at the log entry's capacity. A get answers zeros of the requested length.
  if (set) {
    write.dataLength = request.request.length < sizeof(write.data) ? request.request.length : sizeof(write.data);
    std::memcpy(write.data, out, write.dataLength);
  } else {
    std::memset(out, 0, request.request.length);
  }
  // USB requests are logged in both directions.
  m_writes.push_back(write);
  if (returned) *returned = set ? 0 : kUsbRequestDataSize;
  return FilterResult::Ok;
}

FilterResult ControlFilterScript::Settings(ULONG id, bool set, const void *in, ULONG inSize, void *out,
                                           ULONG *returned) {
  FilterState &s = m_state;
  // The new value arrives in the output buffer, which Admit guaranteed holds at least the item's
  // minimum size.
  if (set) {
    ULONG word = 0;
    std::memcpy(&word, out, sizeof(word));
    if (id == KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE) {
      ClockSourceSelection block{};
      std::memcpy(&block, out, sizeof(block));
      // Another first index changes nothing; the source in force, or one
      // the device does not have, is refused.
      if (block.first != s.clock.first) return FilterResult::Ok;
      if (block.current >= s.clock.count || block.current == s.clock.current) return FilterResult::Unsuccessful;
      s.clock.current = block.current;
      word = block.current;
    } else if (id == KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE) {
      ULONG index = 0;
      while (index < s.rateCount && s.rates[index] != word) ++index;
      if (index == s.rateCount) return FilterResult::Unsuccessful;
      s.sampleRate = word;
      s.rateStatus.currentIndex = index;
      // A buffer size off the new grid goes to the nearest size on it.
      GridOf(word, &s.limits.minimum, &s.limits.granularity);
      // For example, at buffer size 96, setting 96000 moves the grid to 128 in steps of 64, and
      // Snap raises 96 to 128.
      s.bufferSize = Snap(s.limits, s.bufferSize);
    } else if (id == KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE) {
      // Snap returns any on-grid size within bounds unchanged, so only such sizes are accepted.
      if (Snap(s.limits, word) != word) return FilterResult::Unsuccessful;
      s.bufferSize = word;
    } else {
      // PRODUCT_OPTION: the device has no such option.
      return FilterResult::Unsuccessful;
    }
    // Logs the property id with the value now in force; for the clock source, that is the new
    // current index.
    FilterWrite write;
    write.property = id;
    write.value = word;
    m_writes.push_back(write);
    return FilterResult::Ok;
  }
  IndexedPropertyRequest indexed{};
  // The result is not checked. A non-indexed request may be shorter and leaves index 0, while
  // Admit already required the indexed size for the two items that read it.
  Take(in, inSize, indexed);
  switch (id) {
    case KSPROPERTY_DEVICESETTINGS_VERSIONS:
      if (s.versionsReadable) return Answer(s.versions, out, returned);
      // Refused reads are counted so a test can tell that a read of the versions was tried.
      ++m_refusedVersionReads;
      return FilterResult::Unsuccessful;
    case KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE:
      return Answer(s.sampleRate, out, returned);
    case KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE:
      return Answer(s.bufferSize, out, returned);
    case KSPROPERTY_DEVICESETTINGS_STREAMING:
      return Answer(s.streaming, out, returned);
    case KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK:
      return Answer(s.clockLock, out, returned);
    case KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE:
      return Answer(s.clock, out, returned);
    case KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID:
      if (indexed.index >= s.sourceCount) return FilterResult::Unsuccessful;
      return Answer(s.sources[indexed.index], out, returned);
    case KSPROPERTY_DEVICESETTINGS_RATE_STATUS: {
      RateStatus status = s.rateStatus;
      status.rateCount = s.rateCount;
      return Answer(status, out, returned);
    }
    case KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT:
      if (indexed.index >= s.rateCount) return FilterResult::Unsuccessful;
      return Answer(SampleRateAt{s.rateStatus.configurationId, indexed.index, s.rates[indexed.index]}, out, returned);
    case KSPROPERTY_DEVICESETTINGS_FLAG_A:
      // Each read is counted; Settle takes a change in this count as proof that a refresh read the
      // device.
      ++m_flagAReads;
      return Answer(s.flagA, out, returned);
    // Among admitted gets of this set, only FLAG_B reaches here.
    default:
      return Answer(s.flagB, out, returned);
  }
}

FilterState ControlFilterScript::State() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_state;
}

// The counts are clamped to the arrays' capacities, so indexed reads stay in bounds.
void ControlFilterScript::SetState(const FilterState &state) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_state = state;
  if (m_state.rateCount > kFilterMaxRates) m_state.rateCount = kFilterMaxRates;
  if (m_state.sourceCount > kFilterMaxSources) m_state.sourceCount = kFilterMaxSources;
}

std::vector<FilterWrite> ControlFilterScript::Writes() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Returns a copy, so the log may change while the caller holds it.
  return m_writes;
}

void ControlFilterScript::ClearWrites() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_writes.clear();
}

// Does nothing while no settings event is enabled.
void ControlFilterScript::SignalSettings() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_settingsEvent.event) m_hooks.signal(m_hooks.context, m_settingsEvent.event);
}

void ControlFilterScript::SignalRequest() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_requestEvent.event) m_hooks.signal(m_hooks.context, m_requestEvent.event);
}

void ControlFilterScript::SetAutoSignal(bool on) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_autoSignal = on;
}

int ControlFilterScript::EnabledEventCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return (m_settingsEvent.event ? 1 : 0) + (m_requestEvent.event ? 1 : 0);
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

// The destructor runs this too, so any object still referenced is released.
void ControlFilterScript::ReleaseEvents() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (Registration *slot : {&m_settingsEvent, &m_requestEvent}) {
    if (slot->event) m_hooks.release(m_hooks.context, slot->event);
    *slot = {};
  }
}

}  // namespace BrokerTesting
