/*
 * Implements the USB audio device model on top of an embedded DeviceCore: most operations forward
 * to the core, its transport or its MIDI port manager, and the rest return fixed product values.
 * Capability and MIDI records are applied under a kernel mutex, and the applied and previous
 * capability ids let a refused record be rolled back. The clock source is an atomic field. While
 * an external source is selected, the poll timer runs PollClockLock, which compares the device's
 * rate with the rate in force, notifies the sink and may switch the rate. Start must succeed on
 * the core before any clock or rate request is made.
 */
#include "UsbAudioDevice.h"

#include <cstring>
#include <iterator>

#include "DefaultCapabilities.h"

namespace {

constexpr ULONG LayoutValue = 6;
constexpr ULONG CaptureScratchChannels = 8;
constexpr ULONG MidiQueues = 2;
constexpr ULONG OtherMidiLimit = 2;
constexpr ULONG ScratchFramesPerChannel = 128;
constexpr USHORT VendorId = 0x8C3F;
constexpr USHORT ProductId = 0xC3D7;

// Codes of the clock sources' identifiers, by index.
constexpr ULONG ClockSourceCodes[UsbAudioDevice::ClockSourceCount] = {kClockSourceInternal, kClockSourceAesEbu,
                                                                      kClockSourceSpdif};

// Extra frames on top of the core's latency base, per rate.
struct LatencyExtra {
  ULONG rate;
  ULONG input;
  ULONG output;
};
// Searched only over the first rateCount entries of the applied record (see GetLatencies); a rate
// not among them gets no extra frames.
constexpr LatencyExtra LatencyExtras[] = {{44100, 56, 56}, {48000, 56, 56}, {88200, 72, 72}, {96000, 84, 84}};

// Direct-stream buffer-size steps per rate index.
constexpr ULONG RateSteps[] = {32, 32, 64, 64};

// Holds the record mutex for one scope, waiting without timeout and releasing on every return
// path; copying is deleted so the release happens exactly once.
class MutexScope {
 public:
  explicit MutexScope(KMUTEX &mutex) : mutex_(mutex) {
    KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
  }
  ~MutexScope() { KeReleaseMutex(&mutex_, FALSE); }
  MutexScope(const MutexScope &) = delete;
  MutexScope &operator=(const MutexScope &) = delete;

 private:
  KMUTEX &mutex_;
};

}  // namespace

// Both capability ids start at (ULONG)-1, so the first record with any other id goes to the
// transport; the poll timer gets `this` as its context.
UsbAudioDevice::UsbAudioDevice(DeviceRef *device, ULONG usbAudioMode)
    : sink_(nullptr),
      clockSource_(0),
      capabilitiesId_(static_cast<ULONG>(-1)),
      previousCapabilitiesId_(static_cast<ULONG>(-1)),
      started_(false),
      pollBusy_(0),
      lockState_(kClockNotLocked),
      lastSnappedRate_(0),
      lastDeviceRate_(0),
      lastStreaming_(false),
      recordMutex_{},
      core_(device, this, usbAudioMode),
      pollTimer_(device, PollPeriodMs, &UsbAudioDevice::OnPollTick, this) {
  KeInitializeMutex(&recordMutex_, 0);
}

// Members are destroyed in reverse declaration order, so pollTimer_ goes before core_.
UsbAudioDevice::~UsbAudioDevice() = default;

void UsbAudioDevice::SetSink(DeviceModelSink *sink) { sink_ = sink; }

NTSTATUS UsbAudioDevice::Prepare() { return STATUS_SUCCESS; }

// Selecting the internal source with the current one unknown forces the
// selector request; the rate request follows, and when the selector was
// refused it is tried once more after it.
NTSTATUS UsbAudioDevice::Start() {
  NTSTATUS status = core_.Start();
  __atomic_store_n(&started_, NT_SUCCESS(status), __ATOMIC_RELEASE);
  if (!NT_SUCCESS(status)) return status;
  CapabilitiesRecord record;
  GetCapabilities(&record);
  // A record with no input and no output channels skips the clock and rate requests.
  if (record.input.channelCount != 0 || record.output.channelCount != 0) {
    ULONG id = 0;
    ULONG index = GetRateIndex(&id);
    StoreClockSource(NoClockSource);
    if (NT_SUCCESS(SelectClockSource(0))) {
      core_.SetSampleRateIndex(id, index);
      PollClockLock();
    } else {
      StoreClockSource(0);
      if (NT_SUCCESS(core_.SetSampleRateIndex(id, index))) {
        StoreClockSource(NoClockSource);
        if (NT_SUCCESS(SelectClockSource(0)))
          PollClockLock();
        else
          StoreClockSource(0);
      }
    }
  }
  // The sink hears of the start even when the clock or rate requests failed; only the core's
  // status is returned.
  if (sink_ != nullptr) sink_->OnDeviceStarted();
  return status;
}

void UsbAudioDevice::Stop() {
  core_.Stop();
  pollTimer_.Stop();
  __atomic_store_n(&started_, false, __ATOMIC_RELEASE);
}

bool UsbAudioDevice::IsStarted() { return __atomic_load_n(&started_, __ATOMIC_ACQUIRE); }

void UsbAudioDevice::GetLayoutLimits(ULONG *a, ULONG *b) {
  *a = LayoutValue;
  *b = CaptureScratchChannels;
}

void UsbAudioDevice::GetMidiLimits(ULONG *queues, ULONG *other) {
  *queues = MidiQueues;
  *other = OtherMidiLimit;
}

void UsbAudioDevice::GetCapabilities(CapabilitiesRecord *record) { GetTransport().GetCapabilities(record); }

void UsbAudioDevice::MidiPortCall(MidiPortRecord *record) { GetMidiPorts().GetPortConfig(record); }

ULONGLONG UsbAudioDevice::GetInterruptTime() { return KeQueryInterruptTime(); }

USHORT UsbAudioDevice::GetVendorId() { return VendorId; }

USHORT UsbAudioDevice::GetProductId() { return ProductId; }

const WCHAR *UsbAudioDevice::GetProductNameW() { return u"Tavra"; }

const char *UsbAudioDevice::GetProductNameA() { return "Tavra"; }

ULONG UsbAudioDevice::GetValue512() { return 512; }

ULONG UsbAudioDevice::GetValue241() { return 241; }

void UsbAudioDevice::GetLatencies(ULONG rate, ULONG bufferSize, ULONG *input, ULONG *output) {
  ULONG baseInput = 0;
  ULONG baseOutput = 0;
  core_.GetLatencyBase(rate, &baseInput, &baseOutput);
  CapabilitiesRecord record;
  GetCapabilities(&record);
  ULONG extraInput = 0;
  ULONG extraOutput = 0;
  // The search is capped at both rateCount and the table's rows; e.g. rate 96000 with rateCount 4
  // and bufferSize 64 gives input = base + 84 + 64, while with rateCount 3 the extra is 0.
  ULONG count = record.rateCount < std::size(LatencyExtras) ? record.rateCount : std::size(LatencyExtras);
  for (ULONG i = count; i-- > 0;)
    if (LatencyExtras[i].rate == rate) {
      extraInput = LatencyExtras[i].input;
      extraOutput = LatencyExtras[i].output;
      break;
    }
  *input = baseInput + extraInput + bufferSize;
  *output = baseOutput + extraOutput + bufferSize;
}

LONG UsbAudioDevice::GetCaptureCallbackDelay() { return core_.GetUsbLayer().CaptureCallbackDelay(); }

void UsbAudioDevice::SetCaptureCallbackDelay(LONG frames) { core_.GetUsbLayer().SetCaptureCallbackDelay(frames); }

void UsbAudioDevice::GetClockSourceInfo(ClockSourceSelection *info) { *info = {0, ClockSourceCount, ClockSource()}; }

NTSTATUS UsbAudioDevice::GetClockSourceId(ULONG index, ClockSourceIdentifier *id) {
  if (index >= ClockSourceCount) return STATUS_UNSUCCESSFUL;
  *id = {0, 0, ClockSourceCodes[index], 0};
  return STATUS_SUCCESS;
}

// Any source other than index 0 counts as external, including NoClockSource.
bool UsbAudioDevice::IsExternalClock() { return ClockSource() != 0; }

ULONG UsbAudioDevice::GetClockLockState() { return PollClockLock(); }

ULONG UsbAudioDevice::GetCachedLockState() { return __atomic_load_n(&lockState_, __ATOMIC_ACQUIRE); }

ULONG UsbAudioDevice::GetSampleRate() { return core_.GetSampleRate(); }

ULONG UsbAudioDevice::GetRateIndex(ULONG *configurationId) {
  ULONG index = 0;
  GetTransport().GetRate(configurationId, &index);
  return index;
}

bool UsbAudioDevice::IsRateInForce(ULONG rate) {
  ULONG id = 0;
  ULONG index = 0;
  return rate == GetTransport().GetRate(&id, &index);
}

bool UsbAudioDevice::IsSampleRateSupported(ULONG rate) {
  // While the core is configured or an external clock sets the rate, only the rate in force is
  // supported; otherwise any rate in the applied list, none when it is null.
  if (core_.IsConfigured() || IsExternalClock()) return IsRateInForce(rate);
  CapabilitiesRecord record;
  GetCapabilities(&record);
  for (ULONG i = 0; record.rates != nullptr && i < record.rateCount; ++i)
    if (record.rates[i] == rate) return true;
  return false;
}

ULONG UsbAudioDevice::SnapSampleRate(ULONG rate, ULONG *configurationId) {
  ULONG snapped = 0;
  return FindNearestRate(rate, &snapped, configurationId);
}

ULONG UsbAudioDevice::GetRateValue(ULONG rateIndex) {
  return rateIndex < std::size(RateSteps) ? RateSteps[rateIndex] : 0;
}

ULONG UsbAudioDevice::GetValue128() { return ScratchFramesPerChannel; }

void UsbAudioDevice::GetFirmwareVersion(ULONG *major, ULONG *minor, ULONG *patch, ULONG *build) {
  core_.GetFirmwareVersion(0, major, minor, patch, build);
}

NTSTATUS UsbAudioDevice::UsbRequestIn(const UsbRequestProperty *request, PVOID data) {
  return core_.UsbControlRequestIn(request, data);
}

NTSTATUS UsbAudioDevice::UsbRequestOut(const UsbRequestProperty *request, PVOID data) {
  return core_.UsbControlRequestOut(request, data);
}

NTSTATUS UsbAudioDevice::Unsupported(ULONG) { return STATUS_UNSUCCESSFUL; }

// No setting of this product raises it.
bool UsbAudioDevice::GetFlagA() { return false; }

bool UsbAudioDevice::GetFlagB() { return core_.GetUsbLayer().IsHighSpeed(); }

HRESULT UsbAudioDevice::SetOptionSwitch(bool, ULONG) { return E_FAIL; }

HRESULT UsbAudioDevice::GetProductValue(ULONG *value) {
  *value = 0;
  return E_NOTIMPL;
}

NTSTATUS UsbAudioDevice::GetProductBlock(UCHAR *block) {
  if (block != nullptr) std::memset(block, 0, kProductBlockSize);
  return STATUS_SUCCESS;
}

void UsbAudioDevice::InitCapabilities(ULONG id, CapabilitiesRecord *record) { FillDefaultCapabilities(id, record); }

void UsbAudioDevice::InitMidiConfig(ULONG id, MidiPortRecord *record) {
  *record = DefaultMidiPortRecord;
  record->id = id;
}

// A record the transport refuses (audio streams) leaves the applied id as it
// was, so that the same record can be applied later.
LONG UsbAudioDevice::SetCapabilities(const CapabilitiesRecord &record) {
  if (record.rateCount > MaximumRateCount) return E_INVALIDARG;
  MutexScope scope(recordMutex_);
  // An already applied id returns 1 without calling the transport or notifying the sink.
  if (record.configurationId == capabilitiesId_) return 1;
  // Ids shift before the transport call: with A applied and P previous, record B gives B applied
  // and A previous; a refusal below restores A and P.
  ULONG previous = previousCapabilitiesId_;
  previousCapabilitiesId_ = capabilitiesId_;
  capabilitiesId_ = record.configurationId;
  CapabilitiesRecord copy = record;
  LONG result = GetTransport().SetCapabilities(copy);
  if (result == CoreTransport::PlaybackRingFailed) {
    // The fallback gets an id other than the record's, and capabilitiesId_ holds it, so the same
    // record is not later taken as applied; the fallback's own result is ignored.
    copy.configurationId += 0x7FFFFFFF;
    copy.MakeNoAudio();
    capabilitiesId_ = copy.configurationId;
    GetTransport().SetCapabilities(copy);
  } else if (result < 0) {
    capabilitiesId_ = previousCapabilitiesId_;
    previousCapabilitiesId_ = previous;
  }
  // The sink hears of a change only for a non-negative result.
  if (result >= 0 && sink_ != nullptr) sink_->OnFormatChanged();
  return result;
}

HRESULT UsbAudioDevice::SetMidiConfig(const MidiPortRecord &record) {
  MutexScope scope(recordMutex_);
  MidiPortRecord copy = record;
  return GetMidiPorts().SetPortConfig(copy);
}

// Static trampoline for the poll timer; `context` is the `this` given at construction.
void UsbAudioDevice::OnPollTick(PVOID context) { static_cast<UsbAudioDevice *>(context)->OnPollTimer(); }

void UsbAudioDevice::OnPollTimer() {
  // A tick that arrives while the internal source is selected does nothing.
  if (IsExternalClock()) PollClockLock();
}

const InterfaceSelection *UsbAudioDevice::GetInterfaceSelection() { return &DefaultInterfaceSelection; }

ULONG UsbAudioDevice::GetClockSourceIndex() { return ClockSource(); }

ULONG UsbAudioDevice::FindNearestRate(ULONG rate, ULONG *snapped, ULONG *configurationId) {
  CapabilitiesRecord record;
  GetCapabilities(&record);
  *configurationId = record.configurationId;
  ULONG count = record.rates != nullptr ? record.rateCount : 0;
  if (count == 0) return 0;
  const ULONG *rates = record.rates;
  ULONG index = 0;
  // The search requires the list in ascending order; a rate at or above the last, or at or below
  // the first, snaps to that end.
  if (rate >= rates[count - 1]) {
    index = count - 1;
  } else if (rate > rates[0]) {
    ULONG above = 1;
    while (rates[above] < rate) ++above;
    ULONG below = above - 1;
    // A tie goes to the lower rate: between 44100 and 48000, 46050 is 1950 from each and snaps to
    // 44100, while 47000 snaps to 48000.
    index = rates[above] == rate || rate - rates[below] > rates[above] - rate ? above : below;
  }
  *snapped = rates[index];
  return index;
}

void UsbAudioDevice::ClockSourceSelected(ULONG index) {
  StoreClockSource(index);
  if (sink_ == nullptr) return;
  ClockSourceSelection info;
  GetClockSourceInfo(&info);
  sink_->OnClockChanged(info, GetCachedLockState(), core_.GetSampleRate());
}

void UsbAudioDevice::UpdatePollTimer() {
  if (ClockSource() != 0)
    pollTimer_.Start(0);
  else
    pollTimer_.Stop();
}

// When the device cannot be asked, a lock at the rate in force is assumed
// (while streaming: the rate the USB layer streams at). A locked external
// clock at another rate becomes the rate in force once, while audio does not
// stream; the rate request itself is not sent, as the clock is external.
ULONG UsbAudioDevice::PollClockLock() {
  // The internal clock is always reported locked; the device is not asked and pollBusy_ is not
  // taken.
  if (!IsExternalClock()) {
    __atomic_store_n(&lockState_, kClockLocked, __ATOMIC_RELEASE);
    return kClockLocked;
  }
  // InterlockedExchange returns the previous value, so a caller finding 1 returns the cached state
  // without waiting for the device.
  if (InterlockedExchange(&pollBusy_, 1) == 1) return GetCachedLockState();
  ULONG id = 0;
  ULONG index = 0;
  ULONG inForce = GetTransport().GetRate(&id, &index);
  ULONG locked = 0;
  ULONG deviceRate = 0;
  if (!NT_SUCCESS(core_.ReadDeviceSampleRate(&locked, &deviceRate))) {
    locked = 1;
    deviceRate = core_.IsConfigured() ? core_.GetUsbLayer().SampleRate() : inForce;
  }
  ULONG snapped = 0;
  ULONG snappedIndex = FindNearestRate(deviceRate, &snapped, &id);
  // E.g. rate in force 48000 with the device locked at 44100 gives kClockLockedAtOtherRate; an
  // unlocked device gives kClockNotLocked whatever its rate.
  ULONG state = locked == 0 ? kClockNotLocked : snapped == inForce ? kClockLocked : kClockLockedAtOtherRate;
  bool streaming = core_.IsConfigured();
  // When streaming ends the last snapped rate is forgotten, so the next poll sees the device's
  // rate as new and can apply it.
  if (lastStreaming_ && !streaming) lastSnappedRate_ = 0;
  lastStreaming_ = streaming;
  bool newRate = locked != 0 && snapped != lastSnappedRate_;
  if (state != lockState_ || newRate) {
    __atomic_store_n(&lockState_, state, __ATOMIC_RELEASE);
    if (sink_ != nullptr) {
      ClockSourceSelection info;
      GetClockSourceInfo(&info);
      sink_->OnClockChanged(info, state, snapped);
    }
    // Sets the rate by the applied record's id and the snapped index, once per new rate and only
    // while audio does not stream.
    if (newRate && !streaming && snapped != inForce) GetTransport().SetRate(&id, snappedIndex);
  } else if (deviceRate != lastDeviceRate_ && sink_ != nullptr) {
    sink_->OnDeviceRateChanged();
  }
  lastSnappedRate_ = snapped;
  lastDeviceRate_ = deviceRate;
  InterlockedExchange(&pollBusy_, 0);
  return GetCachedLockState();
}
