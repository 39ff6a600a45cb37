#include "DirectStreamContext.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "DeviceContext.h"
#include "DeviceModelSnapshot.h"
#include "KernelTime.h"
#include "QueuedSpinLock.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

constexpr ULONG BytesPerSample = 4;
// The priority increment of a client's event.
constexpr KPRIORITY EventIncrement = 8;
// The buffers of a stream that has none.
void *const NoBuffers[kBufferTableChannels] = {};

// One 4-byte sample per frame: the client's buffers are mono.
ChannelMap MonoMap() {
  ChannelMap map;
  map.blocksPerFrame = 1;
  map.blockStride = BytesPerSample;
  map.channelsPerBlock = 1;
  map.bytesPerSample = BytesPerSample;
  map.firstOffset = 0;
  map.sampleFormatCode = 4;
  map.channelOffsets[0] = 0;
  map.totalChannels = 1;
  map.bytesPerFrame = BytesPerSample;
  return map;
}

// A locked user buffer's system address; null, with nothing left locked,
// when it cannot be allocated, probed, locked or mapped.
PVOID LockBuffer(ULONG64 address, ULONG bytes, KPROCESSOR_MODE mode, PMDL *mdl) {
  *mdl = IoAllocateMdl(reinterpret_cast<PVOID>(address), bytes, FALSE, FALSE, nullptr);
  if (!*mdl) return nullptr;
  try {
    MmProbeAndLockPages(*mdl, mode, IoWriteAccess);
  } catch (const NTSTATUS_EXCEPTION &) {
    DbgPrint("Tavra: direct buffer 0x%llX (%u bytes) cannot be locked; its channel stays silent\n",
             static_cast<unsigned long long>(address), bytes);
    IoFreeMdl(*mdl);
    *mdl = nullptr;
    return nullptr;
  }
  PVOID system = MmGetSystemAddressForMdlSafe(*mdl, NormalPagePriority);
  if (!system) {
    MmUnlockPages(*mdl);
    IoFreeMdl(*mdl);
    *mdl = nullptr;
  }
  return system;
}

}  // namespace

DirectStreamContext::SizeGrid DirectStreamContext::CurrentGrid(DeviceContext *device) {
  TavraDevice *model = device ? device->Model() : nullptr;
  if (!model || !device->IsDeviceStarted()) return {false, 0, 0, 0};
  DeviceModelSnapshot snapshot(*model);
  return {true, snapshot.MinimumPeriod(), snapshot.record.maximumBufferFrames, model->GetRateValue(snapshot.rateIndex)};
}

DirectStreamContext::SizeGrid DirectStreamContext::GridAt(DeviceContext *device, ULONG rateIndex) {
  TavraDevice *model = device ? device->Model() : nullptr;
  if (!model || !device->IsDeviceStarted()) return {false, 0, 0, 0};
  DeviceModelSnapshot snapshot(*model);
  const CapabilitiesRecord &record = snapshot.record;
  if (!record.minimumPeriods || rateIndex >= record.rateCount) return {false, 0, 0, 0};
  return {true, record.minimumPeriods[rateIndex], record.maximumBufferFrames, model->GetRateValue(rateIndex)};
}

DirectStreamContext::DirectStreamContext(DeviceContext *device)
    : device_(device),
      lock_(0),
      stream_(nullptr),
      owner_(nullptr),
      readiness_(0),
      inputMdls_(),
      outputMdls_(),
      mappedPeriod_(0),
      eventHandles_(),
      events_(),
      half_(0),
      ready_(),
      status_(0),
      position_(0),
      switches_(0),
      restartPending_(false),
      waitQueue_(),
      waitLock_(0),
      output_(),
      input_(),
      record_(),
      ownSize_(0),
      inputSub_(),
      outputSub_(),
      divider_(1),
      subPeriod_(0),
      monoMap_(MonoMap()) {
  KeInitializeSpinLock(&lock_);
  KeInitializeSpinLock(&waitLock_);
  InitializeListHead(&waitQueue_);
  record_.configurationId = static_cast<ULONG>(-1);
}

DirectStreamContext::~DirectStreamContext() {
  while (PIRP wait = KsRemoveIrpFromCancelableQueue(&waitQueue_, &waitLock_, KsListEntryHead, KsAcquireAndRemove)) {
    wait->IoStatus.Status = STATUS_SUCCESS;
    wait->IoStatus.Information = 0;
    KsCompletePendingRequest(wait);
  }
  if (!device_) return;
  Stop();
  RaiseSettingsChanged();
  UnmapInputBuffers();
  UnmapOutputBuffers();
  ReleaseEvents();
  owner_ = nullptr;
}

void DirectStreamContext::RaiseSettingsChanged() {
  device_->GenerateEvent(KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED);
}

bool DirectStreamContext::CanRun() const {
  return device_->PnpState() == 1 && device_->IsDeviceStarted() && stream_ != nullptr;
}

bool DirectStreamContext::IsRunning() {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  return stream_ && stream_->IsRunning();
}

// ---- Buffers and events ----

NTSTATUS DirectStreamContext::MapInputBuffers(const BufferTable64 &table, KPROCESSOR_MODE mode) {
  return Map(table, mode, true);
}

NTSTATUS DirectStreamContext::MapOutputBuffers(const BufferTable64 &table, KPROCESSOR_MODE mode) {
  return Map(table, mode, false);
}

// A side is mapped once until it is unmapped, whether or not its table
// locked anything: a second table answered while the stream runs would leave
// the engine on the period of the first and the client writing to buffers
// the driver never reads. A table is taken whole or not at all: a buffer it
// names that cannot be locked refuses it, with nothing left locked. The
// pointers, MDLs and mapped period change under lock_, which the period
// code reads them under.
NTSTATUS DirectStreamContext::Map(const BufferTable64 &table, KPROCESSOR_MODE mode, bool input) {
  if ((readiness_ & (input ? InputMapped : OutputMapped)) || stream_) return STATUS_UNSUCCESSFUL;
  const ULONG bytes = table.bytesPerHalf;
  PMDL mdls[MaxChannels][2] = {};
  PVOID system[2][MaxChannels] = {};
  bool complete = true;
  for (ULONG c = 0; c < MaxChannels && complete; ++c)
    for (ULONG h = 0; h < 2 && complete; ++h) {
      ULONG64 address = table.buffers[c][h];
      if (!address) continue;
      system[h][c] = bytes ? LockBuffer(address, bytes, mode, &mdls[c][h]) : nullptr;
      complete = system[h][c] != nullptr;
    }
  if (!complete) {
    ReleaseMdls(mdls);
    return STATUS_UNSUCCESSFUL;
  }
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    ULONG frames = bytes / BytesPerSample;
    if (mappedPeriod_ == 0 || frames < mappedPeriod_) mappedPeriod_ = frames;
    std::memcpy(input ? inputMdls_ : outputMdls_, mdls, sizeof mdls);
    for (ULONG h = 0; h < 2; ++h)
      for (ULONG c = 0; c < MaxChannels; ++c)
        if (input)
          input_[h][c] = system[h][c];
        else
          output_[h][c] = system[h][c];
  }
  SetReady(input ? InputMapped : OutputMapped);
  return STATUS_SUCCESS;
}

void DirectStreamContext::ReleaseMdls(PMDL (&mdls)[MaxChannels][2]) {
  for (auto &channel : mdls)
    for (PMDL &mdl : channel)
      if (mdl) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        mdl = nullptr;
      }
}

NTSTATUS DirectStreamContext::UnmapInputBuffers() { return Unmap(true); }

NTSTATUS DirectStreamContext::UnmapOutputBuffers() { return Unmap(false); }

NTSTATUS DirectStreamContext::Unmap(bool input) {
  ClearReady(input ? InputMapped : OutputMapped);
  PMDL released[MaxChannels][2];
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    PMDL(&mdls)[MaxChannels][2] = input ? inputMdls_ : outputMdls_;
    std::memcpy(released, mdls, sizeof released);
    std::memset(mdls, 0, sizeof released);
    for (ULONG h = 0; h < 2; ++h)
      for (ULONG c = 0; c < MaxChannels; ++c)
        if (input)
          input_[h][c] = nullptr;
        else
          output_[h][c] = nullptr;
  }
  ReleaseMdls(released);
  return STATUS_SUCCESS;
}

NTSTATUS DirectStreamContext::SetEvents(const ULONG64 (&handles)[4], KPROCESSOR_MODE mode) {
  for (HANDLE stored : eventHandles_)
    if (stored) return STATUS_SUCCESS;
  PRKEVENT referenced[4] = {};
  for (ULONG i = 0; i < 4; ++i) {
    eventHandles_[i] = reinterpret_cast<HANDLE>(handles[i]);
    PVOID object = nullptr;
    if (handles[i] &&
        NT_SUCCESS(ObReferenceObjectByHandle(eventHandles_[i], EVENT_MODIFY_STATE, *ExEventObjectType, mode, &object,
                                             nullptr)))
      referenced[i] = static_cast<PRKEVENT>(object);
  }
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    std::copy(std::begin(referenced), std::end(referenced), events_);
  }
  SetReady(EventsSet);
  return STATUS_SUCCESS;
}

NTSTATUS DirectStreamContext::ReleaseEvents() {
  PRKEVENT released[4];
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    std::copy(std::begin(events_), std::end(events_), released);
    std::fill(std::begin(events_), std::end(events_), nullptr);
  }
  for (PRKEVENT event : released)
    if (event) ObDereferenceObject(event);
  std::fill(std::begin(eventHandles_), std::end(eventHandles_), nullptr);
  ClearReady(EventsSet);
  return STATUS_SUCCESS;
}

void DirectStreamContext::SetReady(ULONG bits) {
  readiness_ |= bits;
  if ((readiness_ & (InputMapped | OutputMapped)) != (InputMapped | OutputMapped) || stream_) return;
  AudioStream *stream = device_->Engine() ? device_->Engine()->CreateDirectStream(this) : nullptr;
  if (!stream) return;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    stream_ = stream;
  }
  Format(stream);
}

// The stream goes before the buffers it uses are released.
void DirectStreamContext::ClearReady(ULONG bits) {
  bool both = (readiness_ & (InputMapped | OutputMapped)) == (InputMapped | OutputMapped);
  readiness_ &= ~bits;
  AudioStream *destroyed = nullptr;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    if (!(readiness_ & (InputMapped | OutputMapped))) mappedPeriod_ = 0;
    if (both && (readiness_ & (InputMapped | OutputMapped)) != (InputMapped | OutputMapped)) {
      destroyed = stream_;
      stream_ = nullptr;
    }
  }
  if (destroyed) device_->Engine()->DestroyDirectStream(destroyed);
}

// ---- Format and running ----

// Safety: with divider 1 the period is at most the mapped period, so that a
// size set before small halves were mapped never makes the engine write past
// them.
void DirectStreamContext::Format(AudioStream *stream) {
  CapabilitiesRecord record;
  device_->Engine()->GetCapabilities(&record);
  ULONG period;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    record_ = record;
    UpdateDivider();
    period = divider_ > 1 ? mappedPeriod_ / divider_ : std::min(GetBufferSize(), mappedPeriod_);
  }
  stream->SetFormatChecked(record, period, monoMap_, record.input.channelCount, monoMap_, record.output.channelCount,
                           0, record.input.channelCount, 0, record.output.channelCount);
}

void DirectStreamContext::UpdateDivider() {
  ULONG maximum = record_.maximumPeriodFrames;
  ULONG size = GetBufferSize();
  ULONG divider = 1;
  if (maximum != 0)
    while (size > maximum) {
      size /= 2;
      divider *= 2;
    }
  divider_ = divider;
  subPeriod_ = divider - 1;
}

void DirectStreamContext::UpdateSubBufferPointers() {
  if (divider_ < 2) return;
  ULONG offset = mappedPeriod_ / divider_ * subPeriod_ * BytesPerSample;
  for (ULONG c = 0; c < MaxChannels; ++c) {
    inputSub_[c] = input_[half_][c] ? static_cast<UCHAR *>(input_[half_][c]) + offset : nullptr;
    outputSub_[c] = output_[half_][c] ? static_cast<const UCHAR *>(output_[half_][c]) + offset : nullptr;
  }
}

// A stream whose period does not fit the mapped halves gets no buffers (its
// channels stay silent) rather than pointers the engine would run past.
bool DirectStreamContext::Fits(const AudioStream *stream) const {
  return stream->GetPeriodFrames() <= mappedPeriod_ / divider_;
}

const void *const *DirectStreamContext::OutputFor(const AudioStream *stream, ULONG half) const {
  if (!Fits(stream)) return NoBuffers;
  return divider_ > 1 ? outputSub_ : output_[half];
}

void *const *DirectStreamContext::InputFor(const AudioStream *stream, ULONG half) const {
  if (!Fits(stream)) return NoBuffers;
  return divider_ > 1 ? inputSub_ : input_[half];
}

// The stream is formatted again with the handle's size and mapping at every
// start, so that a size or rate changed while it was stopped is in force;
// a stream the engine does not run afterwards (its period below the rate's
// minimum) is a refused start, with no event raised.
NTSTATUS DirectStreamContext::Start() {
  if (!CanRun()) return STATUS_UNSUCCESSFUL;
  AudioStream *stream = stream_;
  Format(stream);
  {
    // A period the engine completed before the stop may still reach
    // OnPeriod: before the reset it signals a half of the old sequence, so
    // the events are cleared after it; after the reset it is one of the
    // priming switches. The client's first half is then always the same.
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    status_ = 0;
    switches_ = 0;
    half_ = 0;
    ready_[0] = 0;
    ready_[1] = 1;
    subPeriod_ = divider_ - 1;
    UpdateSubBufferPointers();
    for (ULONG i = 0; i < 2; ++i)
      if (events_[i]) KeClearEvent(events_[i]);
  }
  OnPeriod(stream);
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    position_ = 0;
  }
  LONG result = device_->Engine()->SetStreamRunning(stream, true);
  if (result < 0 || !stream->IsRunning()) return STATUS_UNSUCCESSFUL;
  RaiseSettingsChanged();
  return STATUS_SUCCESS;
}

NTSTATUS DirectStreamContext::Stop() {
  if (!CanRun()) return STATUS_UNSUCCESSFUL;
  device_->Engine()->SetStreamRunning(stream_, false);
  RaiseSettingsChanged();
  return STATUS_SUCCESS;
}

// ---- The period loop ----

void DirectStreamContext::OnPeriod(EngineStream *engineStream) {
  auto *stream = static_cast<AudioStream *>(engineStream);
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  position_ += stream->GetPeriodFrames();
  bool switched = false;
  if (divider_ < 2) {
    half_ = 1 - half_;
    switched = true;
  } else {
    if (++subPeriod_ >= divider_) {
      subPeriod_ = 0;
      half_ = 1 - half_;
      switched = true;
    }
    UpdateSubBufferPointers();
  }
  ULONG h = half_;
  if (ready_[h]) {
    stream->SetOutputBuffers(OutputFor(stream, h));
    if (divider_ < 2 || subPeriod_ == divider_ - 1) ready_[h] = 0;
  } else {
    stream->ClearOutputReady();
  }
  stream->SetInputBuffers(InputFor(stream, h), 0);
  if (!switched) return;
  if (++switches_ <= 2) {
    // The driver primes the halves itself: the output of this half goes to
    // the other one and this one is silenced.
    ULONG bytes = mappedPeriod_ * BytesPerSample;
    for (ULONG c = 0; c < MaxChannels; ++c) {
      auto *current = const_cast<void *>(output_[h][c]);
      auto *other = const_cast<void *>(output_[1 - h][c]);
      if (!current || !other) continue;
      std::memcpy(other, current, bytes);
      std::memset(current, 0, bytes);
    }
    MarkHalfReady(stream, 1 - h);
  } else if (events_[h]) {
    KeSetEvent(events_[h], EventIncrement, FALSE);
  }
}

// A half that is not current waits for its turn; the current half (the
// client is late) is handed in at once unless output is already waiting.
void DirectStreamContext::MarkHalfReady(AudioStream *stream, ULONG half) {
  if (ready_[half]) return;
  if (half != half_) {
    ready_[half] = 1;
    return;
  }
  if (!stream->IsOutputReady()) stream->SetOutputBuffers(OutputFor(stream, half));
}

NTSTATUS DirectStreamContext::BufferReady(ULONG half) {
  if (device_->PnpState() != 1 || half > 1 || !stream_ || !stream_->IsRunning()) return STATUS_UNSUCCESSFUL;
  // The cache says "not locked" until an external clock was polled; the
  // internal clock is always locked.
  TavraDevice *model = device_->Model();
  ULONG lockState = model->IsExternalClock() ? model->GetCachedLockState() : kClockLocked;
  ULONG waiting;
  bool restart;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    if (lockState == kClockNotLocked) status_ |= kDirectStatusNotLocked;
    if (lockState == kClockLockedAtOtherRate) status_ |= kDirectStatusLockedAtOtherRate;
    waiting = status_;
    MarkHalfReady(stream_, half);
    restart = restartPending_ && half == 1;
    if (restart) restartPending_ = false;
  }
  if (restart) {
    Stop();
    Start();
  }
  return waiting ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

// Lateness before the client's first event is not the client's: the two
// priming switches after a start play only what the driver put in the
// halves, and the engine's first write after a start finds the playback
// window passed.
void DirectStreamContext::OnStatus(EngineStream *, ULONG flags) {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  if (flags & StatusDeviceRestarted) restartPending_ = true;
  if (switches_ <= 2) flags &= ~StatusLate;
  status_ |= flags & ~StatusDeviceRestarted;
}

ULONG DirectStreamContext::TakeStatus() {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  ULONG status = status_;
  status_ = 0;
  return status;
}

// A new record stops a running stream (the client starts it again) and
// formats the stream for it.
void DirectStreamContext::OnFormatChange(EngineStream *engineStream, ULONG configurationId) {
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    if (configurationId == record_.configurationId) return;
  }
  auto *stream = static_cast<AudioStream *>(engineStream);
  if (stream->IsRunning()) Stop();
  Format(stream);
}

void DirectStreamContext::GetPosition(DirectStreamPosition *position) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  bool running = IsRunning();
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  *position = {running ? position_ : 0,
               QpcToNanoseconds(static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(counter.QuadPart))};
}

// ---- WAIT requests ----

NTSTATUS DirectStreamContext::QueueWait(PIRP irp) {
  if (device_->PnpState() != 1) return STATUS_UNSUCCESSFUL;
  IoMarkIrpPending(irp);
  KsAddIrpToCancelableQueue(&waitQueue_, &waitLock_, irp, KsListEntryTail, nullptr);
  return STATUS_PENDING;
}

NTSTATUS DirectStreamContext::ReleaseWait() {
  if (PIRP oldest = KsRemoveIrpFromCancelableQueue(&waitQueue_, &waitLock_, KsListEntryHead, KsAcquireAndRemove)) {
    oldest->IoStatus.Status = STATUS_SUCCESS;
    oldest->IoStatus.Information = 0;
    KsCompletePendingRequest(oldest);
  }
  return STATUS_SUCCESS;
}

// ---- Buffer sizes ----

// An owner that has not set its own size yet keeps the device's default:
// the release-events request that makes the ASIO driver's handle an owner
// at its opening would otherwise leave it reporting 0 frames.
ULONG DirectStreamContext::GetBufferSize() const {
  const ULONG own = __atomic_load_n(&ownSize_, __ATOMIC_ACQUIRE);
  return __atomic_load_n(&owner_, __ATOMIC_ACQUIRE) && own != 0 ? own : device_->DirectDefaultBufferSize();
}

ULONG DirectStreamContext::SnapBufferSize(ULONG frames) { return Snap(CurrentGrid(device_), frames); }

// The grid runs from the minimum by the step (by doubling without one) while
// it stays at or below the maximum; a size between two grid values goes to
// the nearer, a tie to the larger; a size past the grid's last value but
// below a maximum that is off the grid has none.
ULONG DirectStreamContext::Snap(const SizeGrid &grid, ULONG frames) {
  if (!grid.valid) return 0;
  ULONG maximum = grid.maximum;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    ULONG own = __atomic_load_n(&ownSize_, __ATOMIC_ACQUIRE);
    if (stream_ && stream_->IsRunning()) return own ? own : (frames <= 1 ? 1 : 0);
    if (stream_ && mappedPeriod_ < maximum) maximum = mappedPeriod_;
  }
  return SnapOnGrid(grid, maximum, frames);
}

ULONG DirectStreamContext::SnapOnGrid(const SizeGrid &grid, ULONG maximum, ULONG frames) {
  ULONG minimum = grid.minimum;
  if (frames <= minimum) return minimum;
  if (frames >= maximum) return maximum;
  ULONG below = minimum;
  for (ULONG value = minimum; value <= maximum;) {
    if (value == frames) return frames;
    if (value > frames) return frames - below < value - frames ? below : value;
    below = value;
    ULONG next = grid.step != 0 ? value + grid.step : value * 2;
    if (next <= value) break;
    value = next;
  }
  return 0;
}

bool DirectStreamContext::RunsOffGrid(const SizeGrid &grid) {
  ULONG size = GetBufferSize();
  ULONG maximum = grid.maximum;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    if (!stream_ || !stream_->IsRunning()) return false;
    if (mappedPeriod_ < maximum) maximum = mappedPeriod_;
  }
  return SnapOnGrid(grid, maximum, size) != size;
}

bool DirectStreamContext::StoreBufferSize(ULONG frames) {
  ULONG own = __atomic_load_n(&ownSize_, __ATOMIC_ACQUIRE);
  if (__atomic_load_n(&owner_, __ATOMIC_ACQUIRE)) {
    if (frames == own) return false;
  } else {
    if (frames == device_->DirectDefaultBufferSize() && frames == own) return false;
    device_->SetDirectDefaultBufferSize(frames);
  }
  __atomic_store_n(&ownSize_, frames, __ATOMIC_RELEASE);
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  UpdateDivider();
  return true;
}

NTSTATUS DirectStreamContext::SetBufferSize(ULONG frames) {
  if (SnapBufferSize(frames) != frames) return STATUS_UNSUCCESSFUL;
  if (StoreBufferSize(frames)) RaiseSettingsChanged();
  return STATUS_SUCCESS;
}

void DirectStreamContext::OnSampleRateChanged(const SizeGrid &grid) {
  ULONG size = GetBufferSize();
  if (Snap(grid, size) == size) return;
  ULONG fallback = device_->DirectDefaultBufferSize();
  StoreBufferSize(Snap(grid, fallback) == fallback ? fallback : Snap(grid, size));
}
