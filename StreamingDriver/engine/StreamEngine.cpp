#include "StreamEngine.h"

#include <algorithm>

#include "QueuedSpinLock.h"

namespace {

// SetAudioEnabled arguments.
constexpr ULONG AudioOff = 0;
constexpr ULONG AudioFirstStart = 1;
constexpr ULONG AudioAgain = 2;

}  // namespace

template <typename Stream>
void StreamEngine::Link(Stream *&head, Stream *stream) {
  stream->next_ = head;
  head = stream;
}

template <typename Stream>
void StreamEngine::Unlink(Stream *&head, Stream *stream) {
  for (Stream **at = &head; *at != nullptr; at = &(*at)->next_)
    if (*at == stream) {
      *at = stream->next_;
      return;
    }
}

StreamEngine::StreamEngine(CoreTransport *transport)
    : listener_(nullptr),
      capabilities_{},
      transport_(transport),
      audioStreams_(nullptr),
      renderStreams_(nullptr),
      runningCount_(0),
      listLock_(0),
      stateLock_(0),
      recordLock_(0) {
  KeInitializeSpinLock(&listLock_);
  KeInitializeSpinLock(&stateLock_);
  KeInitializeSpinLock(&recordLock_);
  transport_->SetEngine(this);
  CapabilitiesRecord record;
  transport_->GetCapabilities(&record);
  QueuedSpinLockScope scope(recordLock_, LockLevel::Raise);
  capabilities_ = record;
}

StreamEngine::~StreamEngine() { transport_->SetEngine(nullptr); }

void StreamEngine::SetListener(EngineListener *listener) { __atomic_store_n(&listener_, listener, __ATOMIC_RELEASE); }

AudioStream *StreamEngine::CreateCaptureStream(EngineClient *owner) { return CreateAudioStream(owner, false); }

AudioStream *StreamEngine::CreateDirectStream(EngineClient *owner) { return CreateAudioStream(owner, true); }

AudioStream *StreamEngine::CreateAudioStream(EngineClient *owner, bool direct) {
  AudioStream *stream = AudioStream::Create(owner, direct);
  if (stream == nullptr) return nullptr;
  QueuedSpinLockScope list(listLock_, LockLevel::Raise);
  Link(audioStreams_, stream);
  return stream;
}

RenderStream *StreamEngine::CreateRenderStream(EngineClient *owner) {
  RenderStream *stream = RenderStream::Create(owner);
  if (stream == nullptr) return nullptr;
  QueuedSpinLockScope list(listLock_, LockLevel::Raise);
  Link(renderStreams_, stream);
  return stream;
}

void StreamEngine::DestroyCaptureStream(AudioStream *stream) { DestroyAudioStream(stream); }

void StreamEngine::DestroyDirectStream(AudioStream *stream) { DestroyAudioStream(stream); }

// Once unlinked under the list lock, no capture batch reaches the stream.
void StreamEngine::DestroyAudioStream(AudioStream *stream) {
  SetStreamRunning(stream, false);
  {
    QueuedSpinLockScope list(listLock_, LockLevel::Raise);
    Unlink(audioStreams_, stream);
  }
  AudioStream::Destroy(stream);
}

void StreamEngine::DestroyRenderStream(RenderStream *stream) {
  StopRenderStream(stream);
  {
    QueuedSpinLockScope list(listLock_, LockLevel::Raise);
    Unlink(renderStreams_, stream);
  }
  RenderStream::Destroy(stream);
}

void StreamEngine::GetCapabilities(CapabilitiesRecord *record) {
  QueuedSpinLockScope scope(recordLock_, LockLevel::Raise);
  *record = capabilities_;
}

ULONG StreamEngine::ConfigurationId() {
  QueuedSpinLockScope scope(recordLock_, LockLevel::Raise);
  return capabilities_.configurationId;
}

ULONG StreamEngine::GetMinPeriod() {
  ULONG id = 0;
  ULONG index = 0;
  transport_->GetRate(&id, &index);
  QueuedSpinLockScope scope(recordLock_, LockLevel::Raise);
  if (capabilities_.minimumPeriods == nullptr || index >= capabilities_.rateCount) return 0;
  return capabilities_.minimumPeriods[index];
}

LONG StreamEngine::GetRunningCount() {
  QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
  return runningCount_;
}

bool StreamEngine::IsRunning() { return GetRunningCount() != 0; }

void StreamEngine::RunningCountChanged(bool started, LONG count) {
  EngineListener *listener = __atomic_load_n(&listener_, __ATOMIC_ACQUIRE);
  if (started && count == 1) {
    transport_->SetAudioEnabled(AudioFirstStart);
    if (listener != nullptr) listener->OnEngineStopped(true);
  } else if (started) {
    transport_->SetAudioEnabled(AudioAgain);
  } else if (count == 0) {
    transport_->SetAudioEnabled(AudioOff);
    if (listener != nullptr) listener->OnEngineStopped(false);
  }
}

LONG StreamEngine::SetStreamRunning(AudioStream *stream, bool on) {
  ULONG minimum = on ? GetMinPeriod() : 0;
  LONG count;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
    if (stream->running_ == on) return 1;
    if (on && stream->period_ < minimum) return E_FAIL;
    QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
    __atomic_store_n(&stream->running_, on, __ATOMIC_RELEASE);
    if (!on) stream->ClearRun();
    count = on ? ++runningCount_ : --runningCount_;
  }
  RunningCountChanged(on, count);
  return 0;
}

LONG StreamEngine::StartRenderStream(RenderStream *stream) {
  ULONG minimum = GetMinPeriod();
  bool first = false;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
    QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
    if (stream->pending_) return E_FAIL;
    if (!stream->running_) {
      stream->position_ = -1;
      stream->countdown_ = -static_cast<LONG>(minimum);
      __atomic_store_n(&stream->running_, true, __ATOMIC_RELEASE);
      first = ++runningCount_ == 1;
    }
  }
  if (first) RunningCountChanged(true, 1);
  LONG result = E_PENDING;
  ULONG status = 0;
  {
    QueuedSpinLockScope lock(stream->lock_, LockLevel::Raise);
    // A period handed the longest lead and the window past its turn (its
    // owner starved the stream) has its place behind the read position,
    // where the ring may take it for one a whole ring ahead: it goes at the
    // device's next position.
    LONG past = -stream->countdown_;
    if (stream->position_ >= 0 && past >= transport_->LongestLead() + static_cast<LONG>(stream->window_)) {
      DbgPrint(
          "Tavra: render period moved to the device's next position (%ld frames past its turn): its owner "
          "starved the stream\n",
          static_cast<long>(past));
      stream->position_ = -1;
      stream->countdown_ = 0;
    }
    if (stream->countdown_ <= 0) result = WriteRenderPeriod(stream, &status);
    if (result == E_PENDING) __atomic_store_n(&stream->pending_, true, __ATOMIC_RELEASE);
  }
  if (status != 0) stream->owner_->OnStatus(stream, status);
  return result;
}

LONG StreamEngine::StopRenderStream(RenderStream *stream) {
  LONG count;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
    QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
    if (!stream->running_) return 1;
    __atomic_store_n(&stream->pending_, false, __ATOMIC_RELEASE);
    stream->countdown_ = 0;
    __atomic_store_n(&stream->running_, false, __ATOMIC_RELEASE);
    stream->position_ = -1;
    count = --runningCount_;
  }
  RunningCountChanged(false, count);
  return 0;
}

ULONG StreamEngine::SetSampleRate(ULONG *configurationId, ULONG rateIndex) {
  return transport_->SetRate(configurationId, rateIndex);
}

// Without a position or with a stale id the stream waits, and the core is
// asked for a playback position; any other result counts the period as done
// and keeps the stream in step with the device.
//
// A due period finds no room (-1) either because the stream fell behind the
// read position by more than the window, or because it is in step and the
// device's lead (which grows with the capture callback delay) leaves less
// than the window and the period free ahead of it. The ring cannot tell
// these apart; the countdown can, since a stream behind the read position is
// late by its lead and more. Due by less than the window, the stream waits
// at its place for the device to make room: the device's position lies
// inside the period before, which the new one would be mixed in over. Due by
// the window or more, it waits for the device's position: counted as done,
// its period would be lost and the next ones would go a whole ring later.
//
// A period moved so, or dropped for want of the window (-2), leaves silence
// in the device's playback; each is traced ("Tavra: render period"), which
// the loopback tests count.
LONG StreamEngine::WriteRenderPeriod(RenderStream *stream, ULONG *status) {
  LONG result = transport_->WritePlayback(stream->configurationId_, &stream->position_, stream->buffers_,
                                          stream->clientBufferCount_, stream->clientMap_, stream->spans_,
                                          stream->spanCount_, stream->period_);
  LONG past = -stream->countdown_;
  if (result == CoreTransport::PlaybackNoRoomYet) {
    stream->countdown_ = 0;
    if (past < static_cast<LONG>(stream->window_)) return E_PENDING;
    DbgPrint(
        "Tavra: render period moved to the device's next position (%ld frames past its turn): its place lies "
        "more than the window behind\n",
        static_cast<long>(past));
    stream->position_ = -1;
    result = E_PENDING;
  }
  if (result == E_PENDING) {
    transport_->SetAudioEnabled(AudioAgain);
    return result;
  }
  stream->countdown_ += static_cast<LONG>(stream->period_);
  __atomic_store_n(&stream->pending_, false, __ATOMIC_RELEASE);
  if (result == CoreTransport::PlaybackOutOfWindow) {
    DbgPrint(
        "Tavra: render period dropped (%ld frames past its turn): less than the window lies free from its "
        "place to the device's read position\n",
        static_cast<long>(past));
    *status |= EngineClient::StatusLate;
  }
  return result;
}

ULONG StreamEngine::WriteDirectOutput(AudioStream *stream) {
  LONG result = transport_->WritePlayback(stream->configurationId_, &stream->position_, stream->outputBuffers_,
                                          stream->outputBufferCount_, stream->outputMap_, stream->outputSpans_,
                                          stream->outputSpanCount_, stream->period_);
  __atomic_store_n(&stream->outputState_, AudioStream::OutputMixed, __ATOMIC_RELEASE);
  return result < 0 ? EngineClient::StatusLate : 0;
}

// No output for the period: its place in the ring stays silent.
ULONG StreamEngine::SkipDirectOutput(AudioStream *stream) {
  if (stream->position_ >= 0)
    stream->position_ = static_cast<LONG>(
        transport_->AdvancePosition(static_cast<ULONG>(stream->position_), static_cast<LONG>(stream->period_)));
  return EngineClient::StatusLate;
}

void StreamEngine::OnFormatChanged(const CapabilitiesRecord &record) {
  {
    QueuedSpinLockScope scope(recordLock_, LockLevel::Raise);
    capabilities_ = record;
  }
  ULONG id = record.configurationId;
  QueuedSpinLockScope list(listLock_, LockLevel::Raise);
  for (RenderStream *stream = renderStreams_; stream != nullptr; stream = stream->next_) {
    {
      QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
      if (!stream->running_ || stream->configurationId_ == id) continue;
      stream->position_ = -1;
      stream->countdown_ = 0;
    }
    stream->owner_->OnFormatChange(stream, id);
  }
  for (AudioStream *stream = audioStreams_; stream != nullptr; stream = stream->next_) {
    {
      QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
      QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
      if (!stream->running_ || stream->configurationId_ == id) continue;
      stream->position_ = -1;
    }
    stream->owner_->OnFormatChange(stream, id);
  }
}

void StreamEngine::NotifyRateChanged(ULONG configurationId, ULONG rate) {
  EngineListener *listener = __atomic_load_n(&listener_, __ATOMIC_ACQUIRE);
  if (listener != nullptr) listener->OnEngineRateChanged(configurationId, rate);
}

// Render streams first, then audio streams, each list newest first. The
// result is the number of frames until some stream needs the next batch, 1
// when a stream waits for a position or for output buffers.
LONG StreamEngine::OnTransfer(ULONG configurationId, const void *const *captureBuffers, const ChannelMap &captureMap,
                              ULONG capturePipeCount, ULONG frames, LONG playbackPosition, ULONG statusFlags) {
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
    if (runningCount_ == 0) return -1;
  }
  if (configurationId != ConfigurationId() || captureBuffers == nullptr) return -1;
  ULONG id = 0;
  ULONG index = 0;
  LONG result = static_cast<LONG>(transport_->GetRate(&id, &index));
  QueuedSpinLockScope list(listLock_, LockLevel::AtDispatch);
  for (RenderStream *stream = renderStreams_; stream != nullptr; stream = stream->next_)
    TransferRender(stream, configurationId, frames, playbackPosition, statusFlags, &result);
  for (AudioStream *stream = audioStreams_; stream != nullptr; stream = stream->next_)
    TransferAudio(stream, configurationId, captureBuffers, captureMap, capturePipeCount, frames, playbackPosition,
                  statusFlags, &result);
  return result;
}

void StreamEngine::TransferRender(RenderStream *stream, ULONG configurationId, ULONG frames, LONG playbackPosition,
                                  ULONG statusFlags, LONG *result) {
  bool formatChange = false;
  bool written = false;
  ULONG status = 0;
  {
    QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
    if (!stream->running_) return;
    stream->countdown_ -= static_cast<LONG>(frames);
    if (stream->configurationId_ != configurationId) {
      stream->position_ = -1;
      stream->countdown_ = 0;
      formatChange = true;
    } else if ((statusFlags & CoreTransport::StatusRestarted) != 0) {
      // The restarted device's ring starts afresh: a period written at the
      // stream's old place would land where the next ones go too, mixed in
      // twice. The pending period waits for the next batch's position. What
      // the old ring held is lost: traced, as a period moved on is.
      DbgPrint("Tavra: render stream restarts with the device: what the ring held is lost\n");
      stream->position_ = -1;
      stream->countdown_ = 0;
    } else if (stream->pending_) {
      if (stream->position_ < 0) {
        stream->position_ = playbackPosition;
        *result = 1;
      }
      if (stream->countdown_ > 0)
        *result = std::min(*result, stream->countdown_);
      else
        written = WriteRenderPeriod(stream, &status) != E_PENDING;
    }
  }
  if (formatChange) stream->owner_->OnFormatChange(stream, configurationId);
  if (status != 0) stream->owner_->OnStatus(stream, status);
  if (written) stream->owner_->OnPeriod(stream);
}

void StreamEngine::TransferAudio(AudioStream *stream, ULONG configurationId, const void *const *captureBuffers,
                                 const ChannelMap &captureMap, ULONG capturePipeCount, ULONG frames,
                                 LONG playbackPosition, ULONG statusFlags, LONG *result) {
  bool formatChange = false;
  ULONG deviceStatus = 0;
  ULONG late = 0;
  AudioStream::TransferResult transfer = {false, false};
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
    QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
    if (!stream->running_) return;
    if (stream->configurationId_ != configurationId) {
      stream->position_ = -1;
      formatChange = true;
    } else if (stream->direct_ && stream->position_ < 0) {
      stream->position_ = playbackPosition;
    } else {
      deviceStatus = statusFlags;
      ULONG missing = stream->MissingFrames();
      if (stream->direct_ && missing != 0 && missing <= frames && stream->outputState_ < AudioStream::OutputMixed)
        late = stream->outputState_ == AudioStream::OutputGiven ? WriteDirectOutput(stream) : SkipDirectOutput(stream);
      transfer = stream->Transfer(captureBuffers, captureMap, capturePipeCount, frames);
      ULONG period = stream->period_;
      ULONG progress = stream->progress_ > 0 ? static_cast<ULONG>(stream->progress_) : 0;
      LONG due = progress < period ? static_cast<LONG>(period - progress)
                                   : static_cast<LONG>(period) - static_cast<LONG>(stream->fill_);
      *result = std::min(*result, due);
    }
  }
  EngineClient *owner = stream->owner_;
  if (formatChange) owner->OnFormatChange(stream, configurationId);
  if (deviceStatus != 0) owner->OnStatus(stream, deviceStatus);
  if (late != 0) owner->OnStatus(stream, late);
  if (transfer.overflow) owner->OnStatus(stream, EngineClient::StatusOverflow);
  if (!transfer.periodComplete) return;
  owner->OnPeriod(stream);
  if (!stream->direct_) return;
  // Output buffers handed in for the next period are mixed in at once.
  late = 0;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
    QueuedSpinLockScope lock(stream->lock_, LockLevel::AtDispatch);
    if (!stream->running_) return;
    if (stream->outputState_ == AudioStream::OutputGiven)
      late = WriteDirectOutput(stream);
    else if (stream->outputState_ == AudioStream::OutputNone)
      *result = 1;
  }
  if (late != 0) owner->OnStatus(stream, late);
}
