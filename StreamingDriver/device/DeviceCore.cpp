/*
 * Drives the device's USB configuration and isochronous audio streaming, and gathers captured
 * batches for the core transport. Start configures the USB layer and resumes the audio and MIDI
 * that were flagged as running; Stop tears both down and closes the layer. Every audio start, stop
 * and restart goes through RestartStreaming under the recursive core mutex. Requests that arrive
 * above PASSIVE_LEVEL become Work items through Defer; RunWork dispatches them by kind, and
 * FinishWork frees them. The flags audioStreaming_, pendingRestart_, audioWanted_ and
 * audioRequests_ are shared with the DISPATCH_LEVEL capture callback, which reads them with atomic
 * loads instead of the mutex.
 */
#include "DeviceCore.h"

#include <cstring>

#include "DeferredWork.h"
#include "KernelTime.h"
#include "PoolTags.h"

namespace {

// Of the two limits GetMidiLimits reports, only the first is used: the queue count the port
// manager is built with.
ULONG MidiQueueCount(CoreModel *model) {
  ULONG queues = 0;
  ULONG other = 0;
  model->GetMidiLimits(&queues, &other);
  return queues;
}

}  // namespace

DeviceCore::DeviceCore(DeviceRef *device, CoreModel *model, ULONG usbAudioMode)
    : device_(device),
      configured_(false),
      forceRate_(true),
      transport_(this),
      capabilities_{},
      audioStreaming_(FALSE),
      restartMark_(false),
      countdown_(1),
      lastStartTime_(0),
      lastRateChangeTime_(0),
      pendingRestart_(0),
      audioWanted_(0),
      rateWanted_(0),
      audioRequests_(0),
      ports_(this, MidiQueueCount(model)),
      midiConfig_{},
      midiRunning_(FALSE),
      midiStreaming_(false),
      midiInputOffset_(MidiOffset),
      midiLookAhead_(MidiOffset),
      model_(model),
      gather_{},
      capturePipeCount_(0),
      midiTimer_(device, &DeviceCore::OnMidiTimerTick, this),
      midiTickRunning_(0),
      mutex_{},
      usbAudioMode_(usbAudioMode),
      layer_(device),
      clockSelector_(1) {
  // Both ids are set to all ones after value-initialisation, and the mutex is initialised before
  // any Lock can run.
  capabilities_.configurationId = static_cast<ULONG>(-1);
  midiConfig_.id = static_cast<ULONG>(-1);
  KeInitializeMutex(&mutex_, 0);
}

// The MIDI timer's tick uses the USB layer, which goes first: no tick may
// still run once the destructor body is done.
DeviceCore::~DeviceCore() {
  // The gather buffers are freed and then the MIDI timer is cancelled. KeFlushQueuedDpcs waits for
  // DPCs that are already queued and may be called only at PASSIVE_LEVEL, hence the check.
  FreeGatherSlots();
  midiTimer_.Cancel();
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) KeFlushQueuedDpcs();
}

// A KMUTEX may be acquired again by the thread that owns it, so paths already under the lock
// (ApplyAudioWanted calling RestartStreaming) can take it again. Each Lock needs its own Unlock.
void DeviceCore::Lock() { KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr); }

void DeviceCore::Unlock() { KeReleaseMutex(&mutex_, FALSE); }

ULONGLONG DeviceCore::Ticks() {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  return static_cast<ULONGLONG>(ticks.QuadPart);
}

// Ticks times the tick length in 100 ns units, divided by 10,000, gives milliseconds. For example,
// 3 ticks of 156,250 units give 468,750 / 10,000 = 46 ms, since the division truncates.
ULONGLONG DeviceCore::ElapsedMs(ULONGLONG since) { return (Ticks() - since) * KeQueryTimeIncrement() / 10'000; }

// ---- Deferred work ----

bool DeviceCore::Defer(WorkKind kind, ULONG a, ULONG b) {
  // Once Queue succeeds, the Work belongs to the queue and FinishWork frees it. When Queue fails,
  // it is freed here and the request is dropped, which is reported as false.
  auto *work = static_cast<Work *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Work), CoreWorkTag));
  if (work == nullptr) return false;
  *work = {this, kind, a, b, false};
  if (DeferredWork::Queue(device_, &DeviceCore::RunWork, work, CoreWorkTag, &DeviceCore::FinishWork)) return true;
  ExFreePoolWithTag(work, CoreWorkTag);
  return false;
}

void DeviceCore::RunWork(PVOID context) {
  auto *work = static_cast<Work *>(context);
  // ran is set first so that FinishWork can tell an item that ran from one that was discarded.
  work->ran = true;
  DeviceCore *core = work->core;
  switch (work->kind) {
    case WorkKind::Restart:
      core->RunDeferredRestart(work->a);
      break;
    case WorkKind::SetRate:
      core->SendWantedRate();
      break;
    case WorkKind::SetAudio:
      core->ApplyAudioWanted();
      break;
    case WorkKind::SyncMidi:
      core->SyncMidiStreaming();
      break;
    case WorkKind::IdleStop:
      core->StopIdleStreaming(work->a);
      break;
  }
}

// A deferred start that did not run (the device left the started state) is
// kept for the next Start, which resumes streaming with the restart mark,
// instead of leaving the pending mark set for good.
void DeviceCore::FinishWork(PVOID context) {
  auto *work = static_cast<Work *>(context);
  if (!work->ran && work->kind == WorkKind::Restart && work->a == RestartStart &&
      ReadBooleanAcquire(&work->core->pendingRestart_)) {
    WriteBooleanRelease(&work->core->audioStreaming_, TRUE);
    WriteBooleanRelease(&work->core->pendingRestart_, FALSE);
  }
  // Every other kind of item, whether or not it ran, is only freed.
  ExFreePoolWithTag(work, CoreWorkTag);
}

void DeviceCore::RunDeferredRestart(ULONG type) {
  if (type == RestartStart) {
    ULONGLONG elapsed = ElapsedMs(lastRateChangeTime_);
    if (elapsed <= RateChangeGuardMs) {
      SleepMilliseconds(static_cast<ULONG>(RateChangeGuardMs - elapsed));
      // Moving the mark 80,000 ticks back makes the guard in RestartStreaming pass, so the restart
      // below is not deferred a second time. The wait itself is the rest of the 8 ms: a change 3
      // ms ago sleeps 5 ms.
      lastRateChangeTime_ -= 80'000;
    }
    // Powered down while it waited: the next Start resumes it.
    if (!device_->IsStarted()) {
      WriteBooleanRelease(&audioStreaming_, TRUE);
      WriteBooleanRelease(&pendingRestart_, FALSE);
      return;
    }
  }
  // RestartStreaming returns at once while pendingRestart_ is set, so the mark has to be cleared
  // before the call.
  WriteBooleanRelease(&pendingRestart_, FALSE);
  RestartStreaming(type);
}

void DeviceCore::StopIdleStreaming(ULONG requests) {
  // Above PASSIVE_LEVEL the mutex cannot be taken. The stop is deferred with the same request
  // count, so the work item applies the same staleness check; while a restart is pending, the stop
  // is dropped.
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    if (!ReadBooleanAcquire(&pendingRestart_)) Defer(WorkKind::IdleStop, requests);
    return;
  }
  // Under the mutex: a request counted after this check takes the mutex
  // after the stop and starts streaming again.
  Lock();
  // An unchanged count means no audio request arrived since the batch. For example, a count of 7
  // at batch time and 8 now drops the stop.
  if (__atomic_load_n(&audioRequests_, __ATOMIC_ACQUIRE) == requests)
    RestartStreaming(RestartStop);
  else
    DbgPrint("Tavra: a stop asked for by a batch with no stream running is dropped: audio was asked for since\n");
  Unlock();
}

// ---- Start, stop and restart ----

NTSTATUS DeviceCore::Start() {
  Lock();
  NTSTATUS status = STATUS_SUCCESS;
  // When already configured, Start does nothing, so a repeated Start neither reconfigures nor
  // restarts. configured_ follows Configure's status.
  if (!configured_) {
    status = layer_.Configure(model_->GetInterfaceSelection());
    configured_ = NT_SUCCESS(status);
    if (configured_) {
      if (ReadBooleanAcquire(&audioStreaming_)) {
        // restartMark_ makes the next captured batch carry StatusRestarted, and RestartAgain stops
        // the isochronous streams before starting them.
        restartMark_ = true;
        RestartStreaming(RestartAgain);
      }
      if (ReadBooleanAcquire(&midiRunning_)) StartMidiStreaming();
    }
  }
  Unlock();
  return status;
}

void DeviceCore::Stop() {
  Lock();
  // audioStreaming_ is left as it is, so a later Start resumes audio from that flag.
  if (configured_) {
    StopAudioStreaming();
    StopMidiStreaming();
    configured_ = false;
    layer_.Close();
  }
  Unlock();
}

NTSTATUS DeviceCore::RestartStreaming(ULONG type) {
  // While a deferred start is pending, every restart is swallowed until its work item clears the
  // mark.
  if (ReadBooleanAcquire(&pendingRestart_)) return STATUS_SUCCESS;
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    Defer(WorkKind::Restart, type);
    return STATUS_SUCCESS;
  }
  // A start within 8 ms of a rate change sets the pending mark and goes to a work item, which
  // sleeps out the rest of the guard.
  if (type == RestartStart && ElapsedMs(lastRateChangeTime_) <= RateChangeGuardMs) {
    WriteBooleanRelease(&pendingRestart_, TRUE);
    // A start that cannot wait in a work item is dropped; it must not block
    // every later restart.
    if (!Defer(WorkKind::Restart, type)) WriteBooleanRelease(&pendingRestart_, FALSE);
    return STATUS_SUCCESS;
  }
  NTSTATUS status = STATUS_SUCCESS;
  Lock();
  if (ReadBooleanAcquire(&audioStreaming_) && type == RestartStart) {
    lastStartTime_ = Ticks();
  } else if (!ReadBooleanAcquire(&audioStreaming_) &&
             (type == RestartStop || __atomic_load_n(&audioWanted_, __ATOMIC_ACQUIRE) == 0)) {
    // Nothing to stop. A restart while audio is still wanted starts again:
    // the flag is clear after a start that failed (an underrun cancels the
    // transfers a restart is starting, and asks for the next restart), and
    // nobody else asks again while the engine's streams run.
  } else if (type == RestartStop) {
    // A stop no more than 2 ms after the last start is ignored and streaming stays on. For
    // example, a stop 1 ms after a start leaves the streams running.
    if (ElapsedMs(lastStartTime_) > StopAfterStartGuardMs) {
      StopAudioStreaming();
      WriteBooleanRelease(&audioStreaming_, FALSE);
    }
  } else {
    // Only RestartAgain tears the streams down first, because StartAudioStreaming returns success
    // without doing anything while the isochronous streams already run.
    if (type == RestartAgain) StopAudioStreaming();
    SetCountdown(1);
    WriteBooleanRelease(&audioStreaming_, TRUE);
    // Unconfigured (powered down): the flag alone makes the next Start
    // resume streaming. A start that fails leaves the flag clear, so the
    // next request starts again rather than being taken as running.
    if (configured_) {
      status = StartAudioStreaming(model_->GetInterfaceSelection());
      WriteBooleanRelease(&audioStreaming_, NT_SUCCESS(status) ? TRUE : FALSE);
    }
    lastStartTime_ = Ticks();
  }
  Unlock();
  return status;
}

NTSTATUS DeviceCore::StartAudioStreaming(const InterfaceSelection *selection) {
  if (layer_.IsIsoStreaming()) return STATUS_SUCCESS;
  transport_.ResetTransferState();
  NTSTATUS status = layer_.SetInterfaces(selection);
  // A busy answer while MIDI streams is retried once, with MIDI stopped around the second attempt.
  if (status == STATUS_DEVICE_BUSY && midiStreaming_) {
    // A new selection rebuilds the pipe table the MIDI transfers use, so
    // MIDI stops around it.
    StopMidiStreaming();
    status = layer_.SetInterfaces(selection);
    StartMidiStreaming();
  }
  if (!NT_SUCCESS(status)) return status;
  layer_.SetBufferFrames(1);
  return layer_.StartIso(&DeviceCore::OnIsoOutFill, &DeviceCore::OnIsoOutDone, this, &DeviceCore::OnIsoIn, this,
                         &DeviceCore::OnIsoRestart, this);
}

void DeviceCore::StopAudioStreaming() {
  layer_.StopIso();
  transport_.ClearPlayback();
}

NTSTATUS DeviceCore::SetAudioEnabled(ULONG enable) {
  // The wish and the request count are stored before any deferral, so the work item and any
  // pending stop from the capture path see this request.
  __atomic_store_n(&audioWanted_, enable, __ATOMIC_RELEASE);
  __atomic_fetch_add(&audioRequests_, 1, __ATOMIC_ACQ_REL);
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    Defer(WorkKind::SetAudio, enable);
    return STATUS_SUCCESS;
  }
  return ApplyAudioWanted();
}

NTSTATUS DeviceCore::ApplyAudioWanted() {
  NTSTATUS status = STATUS_SUCCESS;
  Lock();
  ULONG enable = __atomic_load_n(&audioWanted_, __ATOMIC_ACQUIRE);
  // A disable stops streaming. An enable while streaming only resets the countdown. Otherwise
  // streaming is started.
  if (enable == 0) {
    SetCountdown(1);
    status = RestartStreaming(RestartStop);
  } else if (ReadBooleanAcquire(&audioStreaming_)) {
    SetCountdown(1);
  } else {
    status = RestartStreaming(RestartStart);
  }
  Unlock();
  return status;
}

// This reports audioStreaming_, not configured_.
bool DeviceCore::IsConfigured() { return ReadBooleanAcquire(&audioStreaming_) != FALSE; }

ULONG DeviceCore::GetUsbLayerValue() { return UsbPipeLayer::PlaybackGuard(); }

ULONGLONG DeviceCore::GetUsbLayerPointer() { return layer_.GetSamplePosition(); }

// ---- Capture ----

void DeviceCore::FreeGatherSlots() {
  for (GatherSlot &slot : gather_) {
    if (slot.data != nullptr) ExFreePoolWithTag(slot.data, StreamingObjectTag);
    slot = {};
  }
}

void DeviceCore::SetRateTable(const CapabilitiesRecord &record) {
  // The same configuration changes nothing. Otherwise, a configured core stops streaming before
  // the record and the gather slots are replaced.
  if (record.IsSameConfiguration(capabilities_)) return;
  if (configured_) RestartStreaming(RestartStop);
  capabilities_ = record;
  FreeGatherSlots();
  const StreamLayout &in = record.inputLayout;
  // pipes is blockTotal / blocksPerFrame, or 0 when blockTotal, channelsPerBlock or blocksPerFrame
  // is zero. For example, 8 blocks with 2 per frame give 4 pipes, so each slot holds 4 pointers; a
  // single pipe needs no slots.
  ULONG pipes =
      in.blockTotal * in.channelsPerBlock != 0 && in.blocksPerFrame != 0 ? in.blockTotal / in.blocksPerFrame : 0;
  for (GatherSlot &slot : gather_) {
    if (pipes <= 1) break;
    slot.data =
        static_cast<const void **>(ExAllocatePoolWithTag(NonPagedPool, pipes * sizeof(void *), StreamingObjectTag));
    if (slot.data == nullptr) {
      // Without every slot a batch of several pipes cannot be gathered.
      FreeGatherSlots();
      pipes = 0;
      break;
    }
    std::memset(slot.data, 0, pipes * sizeof(void *));
  }
  capturePipeCount_ = pipes;
}

void DeviceCore::OnIsoOutFill(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, PVOID *data,
                              ULONG previousStartFrame, ULONG previousSamples) {
  static_cast<DeviceCore *>(context)->transport_.FillPlaybackData(startFrame, samples, stream, data, previousStartFrame,
                                                                  previousSamples);
}

void DeviceCore::OnIsoOutDone(PVOID context, ULONG, ULONG, ULONG stream, PVOID data) {
  static_cast<DeviceCore *>(context)->transport_.OnPlaybackDone(stream, data);
}

void DeviceCore::OnIsoIn(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, const UCHAR *data,
                         ULONG statusFlags, ULONG outSamples, LONG captureDelay) {
  static_cast<DeviceCore *>(context)->OnIsoInComplete(startFrame, samples, stream, data, statusFlags, outSamples,
                                                      captureDelay);
}

void DeviceCore::OnIsoRestart(PVOID context) { static_cast<DeviceCore *>(context)->RestartStreaming(RestartAgain); }

void DeviceCore::OnIsoInComplete(ULONG startFrame, ULONG samples, ULONG stream, const UCHAR *data, ULONG statusFlags,
                                 ULONG outSamples, LONG captureDelay) {
  // The countdown drops by the batch's samples without the mutex; SetCountdown below overwrites it
  // with the transport's value.
  __atomic_fetch_sub(&countdown_, static_cast<LONG>(samples), __ATOMIC_RELAXED);
  if (restartMark_) {
    statusFlags |= CoreTransport::StatusRestarted;
    restartMark_ = false;
  }
  const void *single[1] = {data};
  const void *const *dataSet = single;
  GatherSlot *slot = nullptr;
  // The slot is one that already gathers this start frame, or else an empty one, or else the one
  // whose start frame lies furthest back by unsigned distance. That last slot is reused and its
  // partial batch is lost.
  if (capturePipeCount_ > 1) {
    for (GatherSlot &s : gather_)
      if (s.arrived != 0 && s.startFrame == startFrame) slot = &s;
    for (GatherSlot &s : gather_)
      if (slot == nullptr && s.arrived == 0) slot = &s;
    if (slot == nullptr) {
      slot = &gather_[0];
      for (GatherSlot &s : gather_)
        if (startFrame - s.startFrame > startFrame - slot->startFrame) slot = &s;
    }
    // A stream index beyond the pipe count is dropped after a slot is chosen but before the slot
    // is touched.
    if (stream >= capturePipeCount_) return;
    slot->startFrame = startFrame;
    slot->data[stream] = data;
    slot->flags |= statusFlags;
    statusFlags = slot->flags;
    // Returns until every pipe's batch for this frame has arrived; the status flags are ORed
    // across the pipes.
    if (++slot->arrived < capturePipeCount_) return;
    dataSet = slot->data;
  }
  // The request count is read before the batch goes to the transport, so StopIdleStreaming can
  // tell whether audio was asked for since.
  ULONG requests = __atomic_load_n(&audioRequests_, __ATOMIC_ACQUIRE);
  ULONG configurationId = 0;
  ULONG rateIndex = model_->GetRateIndex(&configurationId);
  LONG offset = 0;
  // The offset is the rate's playback offset times the capture delay, or 0 without a table or with
  // the index out of range. For example, an offset of 3 with a delay of 2 gives 6.
  if (capabilities_.playbackOffsets != nullptr && rateIndex < capabilities_.rateCount)
    offset = static_cast<LONG>(capabilities_.playbackOffsets[rateIndex]) * captureDelay;
  LONG countdown = transport_.OnCaptureData(startFrame, dataSet, samples, statusFlags, outSamples, offset);
  SetCountdown(countdown);
  if (slot != nullptr) {
    // The slot is emptied for reuse; its data pointers stay but are overwritten by the next frame.
    slot->arrived = slot->startFrame = slot->flags = 0;
  }
  // A negative countdown from the transport means no stream runs, which asks for a stop; otherwise
  // the buffer frames are set to 1 again.
  if (countdown < 0)
    StopIdleStreaming(requests);
  else
    layer_.SetBufferFrames(1);
}
