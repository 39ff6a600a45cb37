/*
 * Talks to the device's kernel-streaming filter. It reads and writes device-settings and
 * direct-streaming properties, and passes any other value id through as a USB request property. It
 * caches the last value read or written for each watched property. Two threaders wait on the
 * filter's settings and request events. A settings event makes RefreshDeviceState compare the
 * device with the cache and deliver each difference inside the receiver's exclusive step; a
 * request event goes out as a device restart.
 */
#include "Driver.h"

#include <winioctl.h>

#include <cstdio>
#include <cstring>

namespace {

// A walk over indexed entries starts over when the driver's list changed
// under it; it gives up after this many fresh starts rather than loop.
constexpr int kListWalkAttempts = 8;

// Copies the first size bytes of value. Lists pass the size of their header plus counted entries,
// so only those bytes are delivered.
template <class T>
std::vector<uint8_t> Bytes(const T &value, size_t size = sizeof(T)) {
  const auto *p = reinterpret_cast<const uint8_t *>(&value);
  return std::vector<uint8_t>(p, p + size);
}

bool SameBytes(const void *a, const void *b, size_t size) { return std::memcmp(a, b, size) == 0; }

bool FitsU32(void *out, int outSize) { return out != nullptr && outSize >= 4; }

size_t RateListSize(const DriverRateList &list) {
  // The count includes the two leading entries, the current index and the changeable flag. A list
  // of three rates has count 5 and takes the header plus 40 bytes.
  return sizeof(DriverArrayHeader) + list.header.count * sizeof(double);
}

size_t ClockSourceListSize(const DriverClockSourceList &list) {
  return sizeof(DriverArrayHeader) + list.header.count * sizeof(ClockSourceIdentifier);
}

}  // namespace

// The driver values that are one u32 device-settings property each.
const LDriver::WordProperty &LDriver::WordPropertyOf(int id) {
  static const WordProperty kWords[] = {
      {DriverValueBufferSize, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, &PropertyCache::bufferSize},
      {DriverValueClockLock, KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK, &PropertyCache::clockLock},
      {DriverValueStreaming, KSPROPERTY_DEVICESETTINGS_STREAMING, &PropertyCache::streaming},
      {DriverValueProductOption, KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION, &PropertyCache::productOption},
      {DriverValueFlagA, KSPROPERTY_DEVICESETTINGS_FLAG_A, &PropertyCache::flagA},
      {DriverValueFlagB, KSPROPERTY_DEVICESETTINGS_FLAG_B, &PropertyCache::flagB},
  };
  for (const WordProperty &entry : kWords)
    if (entry.id == id) return entry;
  // Every caller in this file passes an id from the table; any other id would get the buffer-size
  // entry.
  return kWords[0];
}

VN::RCPtr<LDriver> LDriver::Create(const VN::StringW &path, const VN::RCPtr<IControlFilterOpener> &opener) {
  return VN::RCPtr<LDriver>(new LDriver(path, opener));
}

LDriver::LDriver(const VN::StringW &path, const VN::RCPtr<IControlFilterOpener> &opener)
    : m_path(path), m_filter(opener->Open(path)) {
  m_settingsEvent = VN::RCPtr<LKernelEvent>(new LKernelEvent(m_filter, KSEVENTSETID_DeviceSettings));
  m_requestEvent = VN::RCPtr<LKernelEvent>(new LKernelEvent(m_filter, KSEVENTSETID_UsbRequest));
  m_settingsEvent->Enable();
  m_requestEvent->Enable();
  {
    VN::RCPtr<VN::LThreadWorker> self(this);
    // Each threader gets this object as its worker and its own event as the object Run receives,
    // which lets Run tell the two apart.
    m_settingsThreader = VN::LEventGatedThreader::Create(m_settingsEvent, self, m_settingsEvent);
    m_requestThreader = VN::LEventGatedThreader::Create(m_requestEvent, self, m_requestEvent);
  }
  // The threaders' references to this object are internal: the release of
  // its last outside reference stops them (ReleaseInternalReferences).
  AddInternalReferences(2);
}

LDriver::~LDriver() = default;

HRESULT LDriver::ReleaseInternalReferences() {
  // A second call finds both threaders gone and returns, so the internal references are dropped
  // only once.
  if (!m_settingsThreader && !m_requestThreader) return S_OK;
  m_settingsEvent->Disable();
  m_requestEvent->Disable();
  AddInternalReferences(-2);
  // Each threader's destructor stops its thread and then drops its
  // reference to this object.
  m_settingsThreader.Reset();
  m_requestThreader.Reset();
  return S_OK;
}

void LDriver::SetNotificationReceiver(IDriverNotificationReceiver *receiver) {
  VN::CriticalSectionLock guard(m_lock);
  m_receiver = receiver;
}

int LDriver::Run(const VN::RCPtr<VN::LRefCountedObject> &event) {
  if (event.Get() == static_cast<VN::LRefCountedObject *>(m_settingsEvent.Get())) {
    RefreshDeviceState();
  } else {
    VN::CriticalSectionLock guard(m_lock);
    // The request event carries no data. m_lock keeps the receiver from being replaced or cleared
    // during the call.
    if (m_receiver) m_receiver->OnDriverNotification(DriverValueDeviceRestarted, nullptr, 0);
  }
  return 0;
}

bool LDriver::Property(const GUID &set, ULONG id, ULONG flags, void *data, DWORD size) {
  KSPROPERTY property{};
  property.Set = set;
  property.Id = id;
  property.Flags = flags;
  // Only the call's success is returned; the number of bytes the driver wrote is not requested.
  return m_filter->IoControl(IOCTL_KS_PROPERTY, &property, sizeof(property), data, size, nullptr) != FALSE;
}

bool LDriver::IndexedGet(ULONG id, ULONG index, void *data, DWORD size) {
  IndexedPropertyRequest request{};
  request.property.Set = KSPROPSETID_DeviceSettings;
  request.property.Id = id;
  request.property.Flags = KSPROPERTY_TYPE_GET;
  request.index = index;
  return m_filter->IoControl(IOCTL_KS_PROPERTY, &request, sizeof(request), data, size, nullptr) != FALSE;
}

// Under the cache lock.
bool LDriver::ReadWord(ULONG id, ULONG *value, ULONG *cached) {
  if (!Property(KSPROPSETID_DeviceSettings, id, KSPROPERTY_TYPE_GET, value, sizeof(*value))) return false;
  // The cache changes only on a successful read, so a failed read leaves the last known value for
  // the next comparison.
  if (cached) *cached = *value;
  return true;
}

int LDriver::WriteWord(ULONG id, ULONG value, ULONG *cached) {
  VN::CriticalSectionLock guard(m_cacheLock);
  ULONG previous = *cached;
  *cached = value;
  if (Property(KSPROPSETID_DeviceSettings, id, KSPROPERTY_TYPE_SET, &value, sizeof(value))) return 0;
  *cached = previous;
  return E_FAIL;
}

// Under the cache lock.
bool LDriver::ReadRateList(DriverRateList &list) {
  // Each attempt reads the status, then every rate by index. An entry whose configuration id
  // differs from the status's shows that the list changed between the calls. The walk then
  // restarts with a fresh status, giving up after kListWalkAttempts tries.
  for (int attempt = 0; attempt < kListWalkAttempts; ++attempt) {
    RateStatus status{};
    if (!Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS, KSPROPERTY_TYPE_GET, &status,
                  sizeof(status)))
      return false;
    // The cache keeps the status of the latest attempt, which CollectChanges compares against
    // later.
    m_cache.rateStatus = status;
    // A driver reporting more than kMaxDriverRates rates is listed only up to kMaxDriverRates.
    ULONG count = status.rateCount < kMaxDriverRates ? status.rateCount : kMaxDriverRates;
    bool restarted = false;
    for (ULONG i = 0; i < count && !restarted; ++i) {
      SampleRateAt entry{};
      if (!IndexedGet(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, i, &entry, sizeof(entry))) return false;
      m_cache.lastRate = entry;
      restarted = entry.configurationId != status.configurationId;
      list.entries[2 + i] = entry.rate;
    }
    if (restarted) continue;
    // Example: a status with three rates and current index 1 gives count 5 and entries {1,
    // changeable, r0, r1, r2}.
    list.header = {2 + count, 0};
    list.entries[0] = status.currentIndex;
    list.entries[1] = status.changeable;
    return true;
  }
  return false;
}

// Under the cache lock.
bool LDriver::ReadClockSourceList(DriverClockSourceList &list) {
  for (int attempt = 0; attempt < kListWalkAttempts; ++attempt) {
    ClockSourceSelection block{};
    if (!Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, KSPROPERTY_TYPE_GET, &block,
                  sizeof(block)))
      return false;
    m_cache.clock = block;
    ULONG count = block.count < kMaxDriverClockSources ? block.count : kMaxDriverClockSources;
    bool restarted = false;
    for (ULONG i = 0; i < count && !restarted; ++i) {
      ClockSourceIdentifier entry{};
      if (!IndexedGet(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID, i, &entry, sizeof(entry))) return false;
      m_cache.lastIdentifier = entry;
      // An identifier whose first field differs from the selection block's shows that the sources
      // changed during the walk.
      restarted = entry.first != block.first;
      list.entries[i] = entry;
    }
    if (restarted) continue;
    // Unlike the rate list, the header counts only the sources, with no leading entries.
    list.header = {count, 0};
    return true;
  }
  return false;
}

// A text that does not fit the caller's buffer is refused rather than cut.
int LDriver::ReadVersionText(bool firmware, void *out, int outSize) {
  DeviceVersions versions{};
  // A failed read, or a null or empty buffer, returns E_FAIL without touching out.
  if (!Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_VERSIONS, KSPROPERTY_TYPE_GET, &versions,
                sizeof(versions)) ||
      out == nullptr || outSize <= 0)
    return E_FAIL;
  char *text = static_cast<char *>(out);
  int length = firmware ? std::snprintf(text, static_cast<size_t>(outSize), "%u.%u.%u", versions.firmware[0],
                                        versions.firmware[1], versions.firmware[2])
                        : std::snprintf(text, static_cast<size_t>(outSize), "%u.%u.%u.%u", versions.driver[0],
                                        versions.driver[1], versions.driver[2], versions.driver[3]);
  if (length < 0 || length >= outSize) {
    text[0] = 0;
    return E_FAIL;
  }
  return 0;
}

int LDriver::UsbRequest(int id, ULONG flags, const void *in, int inSize, const void *data, int dataSize, void *out,
                        int outSize) {
  UsbRequestProperty request{};
  request.property.Set = KSPROPSETID_UsbRequest;
  request.property.Id = KSPROPERTY_USBREQUEST_CONTROL;
  request.property.Flags = flags;
  // The driver value id travels in the request's version field.
  request.version = static_cast<ULONG>(id);
  // The caller's input fills the property from its request field to the end of the struct, cut to
  // that room; the rest stays zero.
  constexpr int kInputRoom = sizeof(request) - offsetof(UsbRequestProperty, request);
  if (in && inSize > 0)
    std::memcpy(&request.request, in, static_cast<size_t>(inSize < kInputRoom ? inSize : kInputRoom));
  uint8_t buffer[kUsbRequestDataSize] = {};
  constexpr int kDataRoom = static_cast<int>(kUsbRequestDataSize);
  if (data && dataSize > 0) std::memcpy(buffer, data, static_cast<size_t>(dataSize < kDataRoom ? dataSize : kDataRoom));
  // The whole fixed-size buffer goes to the driver whatever dataSize is, zero-padded past the
  // caller's data. The reply comes back in the same buffer.
  if (!m_filter->IoControl(IOCTL_KS_PROPERTY, &request, sizeof(request), buffer, sizeof(buffer), nullptr))
    return E_FAIL;
  // On success the reply is copied out up to the buffer's size; on failure out is left untouched.
  if (out && outSize > 0) std::memcpy(out, buffer, static_cast<size_t>(outSize < kDataRoom ? outSize : kDataRoom));
  return 0;
}

int LDriver::GetValue(int id, const void *in, int inSize, void *out, int outSize) {
  // The cache lock is held for every read, including the list walks and USB requests, so a refresh
  // cannot run in the middle of one.
  VN::CriticalSectionLock guard(m_cacheLock);
  ULONG word = 0;
  switch (id) {
    case DriverValueSampleRate: {
      if (out == nullptr || outSize < static_cast<int>(sizeof(double))) return E_FAIL;
      if (!ReadWord(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &word, &m_cache.sampleRate)) return E_FAIL;
      // The device gives whole hertz as a u32, handed out as a double, so 48000 becomes 48000.0.
      double rate = word;
      std::memcpy(out, &rate, sizeof(rate));
      return 0;
    }
    case DriverValueRateList: {
      DriverRateList list{};
      // At least three entries means at least one rate after the two leading ones. Only the header
      // and the counted entries are copied.
      if (!ReadRateList(list) || list.header.count < 3) return E_FAIL;
      if (out == nullptr || outSize < static_cast<int>(RateListSize(list))) return E_FAIL;
      std::memcpy(out, &list, RateListSize(list));
      return 0;
    }
    case DriverValueLatencies: {
      DirectStreamingLatencies latencies{};
      // The buffer is checked first, so a buffer that is too small costs no driver call.
      if (out == nullptr || outSize < static_cast<int>(sizeof(latencies)) ||
          !Property(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_LATENCIES, KSPROPERTY_TYPE_GET, &latencies,
                    sizeof(latencies)))
        return E_FAIL;
      std::memcpy(out, &latencies, sizeof(latencies));
      return 0;
    }
    case DriverValueBufferLimits: {
      DirectStreamingBufferLimits limits{};
      if (out == nullptr || outSize < static_cast<int>(sizeof(DriverBufferLimits)) ||
          !Property(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, KSPROPERTY_TYPE_GET, &limits,
                    sizeof(limits)))
        return E_FAIL;
      // Caching the limits here means a later refresh reports them only if they change after this
      // read.
      m_cache.limits = limits;
      DriverBufferLimits words{limits.minimum, limits.maximum, limits.granularity};
      std::memcpy(out, &words, sizeof(words));
      return 0;
    }
    case DriverValueClockSourceIndex: {
      ClockSourceSelection block{};
      if (!FitsU32(out, outSize) || !Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE,
                                              KSPROPERTY_TYPE_GET, &block, sizeof(block)))
        return E_FAIL;
      m_cache.clock = block;
      std::memcpy(out, &block.current, sizeof(ULONG));
      return 0;
    }
    case DriverValueClockSourceList: {
      DriverClockSourceList list{};
      if (!ReadClockSourceList(list) || out == nullptr || outSize < static_cast<int>(ClockSourceListSize(list)))
        return E_FAIL;
      std::memcpy(out, &list, ClockSourceListSize(list));
      return 0;
    }
    case DriverValueDriverVersionText:
    case DriverValueFirmwareVersionText:
      return ReadVersionText(id == DriverValueFirmwareVersionText, out, outSize);
    case DriverValueBufferSize:
    case DriverValueClockLock:
    case DriverValueStreaming:
    case DriverValueProductOption:
    case DriverValueFlagA:
    case DriverValueFlagB: {
      const WordProperty &entry = WordPropertyOf(id);
      if (!FitsU32(out, outSize) || !ReadWord(entry.property, &word, &(m_cache.*entry.cached))) return E_FAIL;
      std::memcpy(out, &word, sizeof(word));
      return 0;
    }
    default:
      // Every other id, including the USB class request id, becomes a USB request get, with in as
      // its input and the reply in out.
      return UsbRequest(id, KSPROPERTY_TYPE_GET, in, inSize, nullptr, 0, out, outSize);
  }
}

int LDriver::SetClockSourceIndex(ULONG index) {
  VN::CriticalSectionLock guard(m_cacheLock);
  ClockSourceSelection block{};
  if (!Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, KSPROPERTY_TYPE_GET, &block,
                sizeof(block)))
    return E_FAIL;
  m_cache.clock = block;
  // An index at or past the source count returns 0 and nothing is written. With three sources,
  // index 3 leaves the device as it was.
  if (index >= block.count) return 0;
  block.current = index;
  // previous is the block just read, so a failed write puts the cache back to the device's state
  // as last read.
  ClockSourceSelection previous = m_cache.clock;
  m_cache.clock = block;
  if (Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, KSPROPERTY_TYPE_SET, &block,
               sizeof(block)))
    return 0;
  m_cache.clock = previous;
  return E_FAIL;
}

int LDriver::SetValue(int id, const void *in, int inSize, const void *value, int valueSize) {
  switch (id) {
    case DriverValueSampleRate: {
      if (value == nullptr || valueSize < static_cast<int>(sizeof(double))) return E_FAIL;
      double rate = 0;
      std::memcpy(&rate, value, sizeof(rate));
      // The negated test also refuses NaN. The rate is truncated to whole hertz, so 48000.7 writes
      // 48000.
      if (!(rate >= 0.0 && rate < 4294967296.0)) return E_FAIL;
      return WriteWord(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, static_cast<ULONG>(rate), &m_cache.sampleRate);
    }
    case DriverValueBufferSize:
    case DriverValueClockSourceIndex:
    case DriverValueProductOption: {
      ULONG word = 0;
      if (value == nullptr || valueSize < static_cast<int>(sizeof(word))) return E_FAIL;
      std::memcpy(&word, value, sizeof(word));
      if (id == DriverValueClockSourceIndex) return SetClockSourceIndex(word);
      return id == DriverValueBufferSize
                 ? WriteWord(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, word, &m_cache.bufferSize)
                 : WriteWord(KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION, word, &m_cache.productOption);
    }
    default: {
      VN::CriticalSectionLock guard(m_cacheLock);
      // For these ids SetValue takes the cache lock itself. The branches above take it inside
      // WriteWord or SetClockSourceIndex.
      return UsbRequest(id, KSPROPERTY_TYPE_SET, in, inSize, value, valueSize, nullptr, 0);
    }
  }
}

// The read and the deliveries run as one step of the receiver (the root's
// lock), so a client's set cannot come between them: its notifications would
// otherwise be followed by values this refresh read before the set.
void LDriver::RefreshDeviceState() {
  // m_lock stays held through the receiver's step, so the receiver cannot be cleared while the
  // refresh delivers to it. Without a receiver nothing is read.
  VN::CriticalSectionLock guard(m_lock);
  if (!m_receiver) return;
  // The lambda captures nothing, so it converts to the plain function pointer that RunExclusive
  // takes, with this as its context.
  m_receiver->RunExclusive([](void *self) { static_cast<LDriver *>(self)->ReadAndDeliverChanges(); }, this);
}

// Under the receiver lock and the receiver's exclusive step.
void LDriver::ReadAndDeliverChanges() {
  std::vector<Notification> changes;
  {
    VN::CriticalSectionLock cacheGuard(m_cacheLock);
    // The cache lock covers only the reads; the deliveries run after it is released.
    CollectChanges(changes);
  }
  for (const Notification &change : changes)
    m_receiver->OnDriverNotification(change.id, change.data.empty() ? nullptr : change.data.data(),
                                     static_cast<uint32_t>(change.data.size()));
}

// Under the cache lock: reads the device in the driver's order and lists what
// differs from the last value read or written; a failed read lists nothing.
void LDriver::CollectChanges(std::vector<Notification> &changes) {
  // The checks below run in the order the receiver gets the changes: limits, buffer size, clock
  // sources, rate list, rate, then three words.
  DirectStreamingBufferLimits limits{};
  if (Property(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, KSPROPERTY_TYPE_GET, &limits,
               sizeof(limits))) {
    const DirectStreamingBufferLimits &old = m_cache.limits;
    if (limits.minimum != old.minimum || limits.maximum != old.maximum || limits.granularity != old.granularity)
      changes.push_back(
          {DriverValueBufferLimits, Bytes(DriverBufferLimits{limits.minimum, limits.maximum, limits.granularity})});
    m_cache.limits = limits;
  }

  ULONG bufferSize = 0;
  ULONG oldBufferSize = m_cache.bufferSize;
  // oldBufferSize is taken before ReadWord overwrites the cache, so the comparison is against the
  // last known value.
  if (ReadWord(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, &bufferSize, &m_cache.bufferSize) && bufferSize != oldBufferSize)
    changes.push_back({DriverValueBufferSize, Bytes(bufferSize)});

  ClockSourceSelection block{};
  ClockSourceSelection oldBlock = m_cache.clock;
  if (Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, KSPROPERTY_TYPE_GET, &block,
               sizeof(block))) {
    m_cache.clock = block;
    bool reread = false;
    // A new first source or a new count means a new list. It is read again and delivered ahead of
    // the index.
    if (block.first != oldBlock.first || block.count != oldBlock.count) {
      DriverClockSourceList list{};
      if (ReadClockSourceList(list)) {
        changes.push_back({DriverValueClockSourceList, Bytes(list, ClockSourceListSize(list))});
        reread = true;
      }
    }
    // After a new list the index is delivered even if unchanged. It is taken from the cache as the
    // list walk's latest block left it.
    if (reread || m_cache.clock.current != oldBlock.current)
      changes.push_back({DriverValueClockSourceIndex, Bytes(m_cache.clock.current)});
  }

  RateStatus status{};
  RateStatus oldStatus = m_cache.rateStatus;
  if (Property(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS, KSPROPERTY_TYPE_GET, &status,
               sizeof(status))) {
    m_cache.rateStatus = status;
    DriverRateList list{};
    // The status is compared byte for byte, so any differing field, such as the current index or
    // the configuration id, triggers a fresh list read.
    if (!SameBytes(&status, &oldStatus, sizeof(status)) && ReadRateList(list))
      changes.push_back({DriverValueRateList, Bytes(list, RateListSize(list))});
  }

  ULONG rate = 0;
  ULONG oldRate = m_cache.sampleRate;
  if (ReadWord(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &rate, &m_cache.sampleRate) && rate != oldRate)
    changes.push_back({DriverValueSampleRate, Bytes(static_cast<double>(rate))});

  // Only these three words are compared here. The product option and the second flag are not
  // watched.
  for (int id : {DriverValueStreaming, DriverValueClockLock, DriverValueFlagA}) {
    const WordProperty &entry = WordPropertyOf(id);
    ULONG word = 0;
    const ULONG old = m_cache.*entry.cached;
    if (ReadWord(entry.property, &word, &(m_cache.*entry.cached)) && word != old) changes.push_back({id, Bytes(word)});
  }
}
