// What both streaming pins share: the pin object's attachment to its KS
// pin, the format rules and copy, clone completion, the reference clock and
// the audio position property.
#include <cstring>
#include <new>

#include "AudioFilter.h"
#include "AudioFilterDescriptorSet.h"
#include "AudioPins.h"
#include "DeviceContext.h"
#include "KernelTime.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

// Every format copy is one WaveFormatBlock, the size of a WAVEFORMATEXTENSIBLE, so a later copy of
// either kind of format fits the same block.
constexpr ULONG WaveFormatTag = PoolTag("WFEX");
constexpr ULONG WaveFormatBlock = 40;
// Rate requests that find another record in force are repeated this often
// with the record in force.
constexpr int RateAttempts = 4;

// These two subformats are the only non-PCM formats that SetDataFormat accepts, and only for
// render pins.
bool IsNonPcmOverSpdif(const GUID &subFormat) {
  return subFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL || subFormat == KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO;
}

}  // namespace

AudioPin::AudioPin(PKSPIN pin, DeviceContext &context) : pin_(pin), context_(context), engine_(*context.Engine()) {
  KeInitializeSpinLock(&lock_);
  // Stamps the position time, so ExtrapolatedPlayOffset has a base before any SetPosition.
  TouchPositionTime();
}

AudioPin::~AudioPin() {
  if (format_ != nullptr) ExFreePoolWithTag(format_, WaveFormatTag);
}

// The bag's free routine runs the destructor by hand, which frees the format copy, then returns
// the pin object's memory under StreamingObjectTag.
void AudioPin::Free(PVOID object) {
  auto *pin = static_cast<AudioPin *>(object);
  pin->~AudioPin();
  ExFreePoolWithTag(pin, StreamingObjectTag);
}

// Under the pin lock, so that the stream cannot go meanwhile.
bool AudioPin::IsStreaming() {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  return stream_ != nullptr && stream_->IsRunning();
}

DeviceContext *AudioPin::ContextOf(PKSPIN pin) { return static_cast<DeviceContext *>(KsPinGetDevice(pin)->Context); }

bool AudioPin::IsDeviceReady(DeviceContext *context) {
  // Ready means a context exists, its PnpState equals 1 and the device is started.
  return context != nullptr && context->PnpState() == 1 && context->IsDeviceStarted();
}

NTSTATUS AudioPin::Attach(PKSPIN pin, AudioPin *object) {
  KsPinAcquireControl(pin);
  // The bag owns the object from here. If adding fails, the object is freed at once. A later
  // failure returns an error and leaves the object in the bag, to be freed with the pin.
  NTSTATUS status = KsAddItemToObjectBag(pin->Bag, object, &Free);
  KsPinReleaseControl(pin);
  if (!NT_SUCCESS(status)) {
    Free(object);
    return status;
  }
  pin->Context = object;
  const WAVEFORMATEX *wave = WaveFormatOf(pin->ConnectionFormat);
  if (wave == nullptr || !object->CopyWaveFormat(*wave)) return STATUS_INSUFFICIENT_RESOURCES;
  PKSFILTERFACTORY factory = KsFilterGetParentFilterFactory(KsPinGetParentFilter(pin));
  const AudioFilterDefinition &definition = static_cast<AudioFilterDescriptorSet *>(factory->Context)->Definition();
  object->firstChannel_ = definition.firstChannel;
  // A definition with no channel count leaves the object's own channelCount_ unchanged.
  if (definition.channelCount != 0) object->channelCount_ = definition.channelCount;
  return STATUS_SUCCESS;
}

void AudioPin::Enlist() {
  FilterObject &filter = *AudioFilter::ObjectOf(KsPinGetParentFilter(pin_));
  if (IsCapture())
    filter.AddCapturePin(this);
  else
    filter.AddRenderPin(this);
  filter.AddPin();
}

void AudioPin::Delist() {
  FilterObject &filter = *AudioFilter::ObjectOf(KsPinGetParentFilter(pin_));
  if (IsCapture())
    filter.RemoveCapturePin(this);
  else
    filter.RemoveRenderPin(this);
  filter.RemovePin();
}

// With the DirectSound specifier the wave format sits at WaveFormatEx inside the buffer
// description. Null is returned when FormatSize does not cover a WAVEFORMATEX, or does not cover
// the full extensible struct when the tag says extensible.
const WAVEFORMATEX *AudioPin::WaveFormatOf(const KSDATAFORMAT *format) {
  ULONG offset = sizeof(KSDATAFORMAT);
  if (format->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND) offset += offsetof(KSDSOUND_BUFFERDESC, WaveFormatEx);
  if (format->FormatSize < offset + sizeof(WAVEFORMATEX)) return nullptr;
  const auto *wave = reinterpret_cast<const WAVEFORMATEX *>(reinterpret_cast<const UCHAR *>(format) + offset);
  if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->FormatSize < offset + sizeof(WAVEFORMATEXTENSIBLE))
    return nullptr;
  return wave;
}

// 18 bytes for PCM and the S/PDIF formats, 40 for the extensible format.
bool AudioPin::CopyWaveFormat(const WAVEFORMATEX &wave) {
  auto *copy = static_cast<WAVEFORMATEX *>(ExAllocatePoolWithTag(NonPagedPoolNx, WaveFormatBlock, WaveFormatTag));
  if (copy == nullptr) return false;
  std::memset(copy, 0, WaveFormatBlock);
  // A plain format copies only the 18-byte WAVEFORMATEX and forces cbSize to 0, so a caller's
  // extra bytes are never read. On allocation failure the old copy stays, and it is freed only
  // after the new one is installed.
  bool extensible = wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
  std::memcpy(copy, &wave, extensible ? WaveFormatBlock : sizeof(WAVEFORMATEX));
  if (!extensible) copy->cbSize = 0;
  WAVEFORMATEX *old = format_;
  format_ = copy;
  if (old != nullptr) ExFreePoolWithTag(old, WaveFormatTag);
  return true;
}

NTSTATUS AudioPin::SetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID, const KSDATARANGE *range, const void *) {
  // Capture must be PCM with the WAVEFORMATEX specifier. Render takes PCM or the two S/PDIF
  // formats with either specifier. Non-PCM formats are refused while any direct stream or audio
  // pin is running.
  bool capture = pin->DataFlow == KSPIN_DATAFLOW_OUT;
  DeviceContext *context = ContextOf(pin);
  if (!IsDeviceReady(context)) return STATUS_INSUFFICIENT_RESOURCES;
  TavraDevice &model = *context->Model();
  if (model.GetFlagA()) return STATUS_NO_MATCH;
  const KSDATAFORMAT &format = *pin->ConnectionFormat;
  bool pcm = format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
  bool wfx = format.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  bool dsound = format.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
  if (format.MajorFormat != KSDATAFORMAT_TYPE_AUDIO || !(wfx || dsound)) return STATUS_NO_MATCH;
  if (capture ? !(pcm && wfx) : !(pcm || IsNonPcmOverSpdif(format.SubFormat))) return STATUS_NO_MATCH;
  if (!pcm && (context->AnyDirectStreamRunning() || context->AnyAudioPinStreaming())) return STATUS_NO_MATCH;
  const WAVEFORMATEX *wave = WaveFormatOf(&format);
  if (wave == nullptr || wave->nChannels == 0 || range->FormatSize < sizeof(KSDATARANGE_AUDIO)) return STATUS_NO_MATCH;
  const auto &audio = *reinterpret_cast<const KSDATARANGE_AUDIO *>(range);
  if (wave->wBitsPerSample < audio.MinimumBitsPerSample || wave->wBitsPerSample > audio.MaximumBitsPerSample ||
      wave->nSamplesPerSec < audio.MinimumSampleFrequency || wave->nSamplesPerSec > audio.MaximumSampleFrequency)
    return STATUS_NO_MATCH;
  if (pcm) {
    // Rejects 3-byte samples: stereo with nBlockAlign 6 gives 3 and fails, while nBlockAlign 8
    // gives 4 and passes. Channels must be 2 or the range's maximum, and render needs at least 16
    // bits.
    ULONG bytesPerSample = wave->nBlockAlign / wave->nChannels;
    if (bytesPerSample % 3 == 0 || (wave->nChannels != 2 && wave->nChannels != audio.MaximumChannels) ||
        (!capture && wave->wBitsPerSample < 16))
      return STATUS_NO_MATCH;
  } else if (wave->nBlockAlign != 4 || wave->wBitsPerSample != 16 || wave->nChannels != 2) {
    return STATUS_NO_MATCH;
  }
  // The rate rule follows the running pins, not the device's streaming,
  // which a restart under a running pin stops for a moment.
  if (!model.IsSampleRateSupported(wave->nSamplesPerSec) ||
      (context->IsBusy() && !model.IsRateInForce(wave->nSamplesPerSec)))
    return STATUS_NO_MATCH;
  // A null old format is the check made at pin creation, before any object is attached, so nothing
  // is copied.
  if (oldFormat == nullptr) return STATUS_SUCCESS;
  AudioPin *object = Of(pin);
  if (object == nullptr) return STATUS_SUCCESS;
  // A format change on a pin with an object is accepted only in STOP.
  if (pin->DeviceState != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
  return object->CopyWaveFormat(*wave) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS AudioPin::SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) { return Of(pin)->ChangeState(to, from); }

NTSTATUS AudioPin::ChangeState(KSSTATE to, KSSTATE from) {
  // STOP resets and destroys the stream. ACQUIRE from STOP builds it. PAUSE from RUN stops it. RUN
  // starts it. Other moves, such as ACQUIRE from PAUSE or PAUSE from ACQUIRE, only complete frames
  // under the lock.
  switch (to) {
    case KSSTATE_STOP:
      Reset(pin_);
      DestroyStream();
      return STATUS_SUCCESS;
    case KSSTATE_ACQUIRE:
      if (from == KSSTATE_STOP) {
        TakeClock();
        EngineStream *stream = CreateStream();
        // The clock taken above stays held after this failure until a STOP, since DestroyStream
        // drops it even without a stream.
        if (stream == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        {
          QueuedSpinLockScope lock(lock_, LockLevel::Raise);
          // Published under the lock, so IsStreaming sees either no stream or a complete one.
          stream_ = stream;
        }
        Format();
        return STATUS_SUCCESS;
      }
      break;
    case KSSTATE_PAUSE:
      if (from == KSSTATE_RUN) {
        __atomic_store_n(&running_, false, __ATOMIC_RELEASE);
        // A Process that saw RUN before the state moved may start the stream
        // once more; it is stopped again after that Process.
        StopRunning();
        // Taking and releasing the processing mutex waits out any Process already running.
        KsPinAcquireProcessingMutex(pin_);
        KsPinReleaseProcessingMutex(pin_);
        StopRunning();
        return STATUS_SUCCESS;
      }
      break;
    case KSSTATE_RUN:
      Run();
      __atomic_store_n(&running_, true, __ATOMIC_RELEASE);
      return STATUS_SUCCESS;
  }
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  CompleteFrames();
  return STATUS_SUCCESS;
}

void AudioPin::Reset(PKSPIN pin) {
  AudioPin *object = Of(pin);
  object->ResetStream();
  {
    QueuedSpinLockScope lock(object->lock_, LockLevel::Raise);
    object->CompleteFrames();
  }
  // The position is zeroed after frames are completed, so a GET_POSITION after STOP reads 0 for
  // both offsets.
  object->position_ = {};
}

void AudioPin::DestroyStream() {
  EngineStream *stream;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    // Detached under the lock first, so IsStreaming stops seeing the stream before it is freed.
    stream = stream_;
    stream_ = nullptr;
  }
  DropClock();
  if (stream == nullptr) return;
  // Process uses the stream outside the pin's lock, on whichever thread
  // runs it: once the mutex was free, none still does.
  KsPinAcquireProcessingMutex(pin_);
  KsPinReleaseProcessingMutex(pin_);
  FreeStream(stream);
}

// Bits round up to whole bytes: 20-bit stereo gives 3*2 = 6 bytes.
ULONG AudioPin::BytesPerFrame() const { return ((format_->wBitsPerSample + 7u) / 8u) * format_->nChannels; }

ChannelMap AudioPin::ClientMap() const {
  ULONG bytes = (format_->wBitsPerSample + 7u) / 8u;
  StreamLayout layout{1, 1, bytes * format_->nChannels, 0, format_->nChannels, 0, bytes, static_cast<LONG>(bytes)};
  ChannelMap map;
  map.Init(layout);
  return map;
}

void AudioPin::CompleteClones() {
  // When PnpState is above 1, each clone is marked STATUS_DEVICE_NOT_CONNECTED before deletion;
  // otherwise clones are deleted with the status they already carry.
  bool gone = context_.PnpState() > 1;
  while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
    if (gone) KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
    KsStreamPointerDelete(clone);
  }
}

void AudioPin::TakeClock() {
  PIKSREFERENCECLOCK clock = nullptr;
  // Without a clock interface the pin runs with clock_ null.
  if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin_, &clock))) clock = nullptr;
  clock_ = clock;
}

void AudioPin::DropClock() {
  if (clock_ != nullptr) clock_->Release();
  clock_ = nullptr;
}

void AudioPin::TouchPositionTime() { __atomic_store_n(&positionTime_, QueryTime100ns(), __ATOMIC_RELEASE); }

// The play offset is advanced by the bytes played since the last position stamp and capped at the
// write offset.
ULONGLONG AudioPin::ExtrapolatedPlayOffset() {
  ULONGLONG play = __atomic_load_n(&position_.PlayOffset, __ATOMIC_ACQUIRE);
  ULONGLONG write = __atomic_load_n(&position_.WriteOffset, __ATOMIC_ACQUIRE);
  ULONGLONG now = QueryTime100ns();
  ULONGLONG since = __atomic_load_n(&positionTime_, __ATOMIC_ACQUIRE);
  ULONGLONG elapsed = now > since ? now - since : 0;
  // Split into whole seconds and the rest, so that the product cannot
  // overflow however long the pin waited.
  ULONGLONG rate = format_->nAvgBytesPerSec;
  // 1.5 s (15,000,000 units) at 192000 bytes/s gives 1*192000 + 5,000,000*192000/10,000,000 =
  // 288000 bytes.
  ULONGLONG moved = elapsed / 10'000'000 * rate + elapsed % 10'000'000 * rate / 10'000'000;
  ULONGLONG extrapolated = play + moved;
  return extrapolated < write ? extrapolated : write;
}

NTSTATUS AudioPin::GetPosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PKSPIN pin = KsGetPinFromIrp(irp);
  AudioPin *object = pin != nullptr ? Of(pin) : nullptr;
  if (object == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  auto &position = *static_cast<PKSAUDIO_POSITION>(data);
  position.WriteOffset = __atomic_load_n(&object->position_.WriteOffset, __ATOMIC_ACQUIRE);
  // Only a capture pin whose device is not started reports an extrapolated play offset; otherwise
  // the stored one is reported.
  position.PlayOffset = object->IsCapture() && !object->context_.IsDeviceStarted()
                            ? object->ExtrapolatedPlayOffset()
                            : __atomic_load_n(&object->position_.PlayOffset, __ATOMIC_ACQUIRE);
  irp->IoStatus.Information = sizeof(KSAUDIO_POSITION);
  return STATUS_SUCCESS;
}

NTSTATUS AudioPin::SetPosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PKSPIN pin = KsGetPinFromIrp(irp);
  AudioPin *object = pin != nullptr ? Of(pin) : nullptr;
  if (object == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  const auto &position = *static_cast<const KSAUDIO_POSITION *>(data);
  // The write offset is rounded down to a whole frame: with an 8-byte block, 1001 becomes 1000. A
  // block align of 0 is treated as 1, and the play offset is stored as given.
  ULONG align = object->BlockAlign() != 0 ? object->BlockAlign() : 1;
  __atomic_store_n(&object->position_.PlayOffset, position.PlayOffset, __ATOMIC_RELEASE);
  __atomic_store_n(&object->position_.WriteOffset, position.WriteOffset / align * align, __ATOMIC_RELEASE);
  object->TouchPositionTime();
  return STATUS_SUCCESS;
}

namespace {

const KSPROPERTY_ITEM audioItems[] = {
    {KSPROPERTY_AUDIO_POSITION,
     {&AudioPin::GetPosition},
     sizeof(KSPROPERTY),
     sizeof(KSAUDIO_POSITION),
     {&AudioPin::SetPosition},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
};
const KSPROPERTY_SET pinSets[] = {{&KSPROPSETID_Audio, 1, audioItems, 0, nullptr}};

}  // namespace

const KSAUTOMATION_TABLE AudioPin::AutomationTable = {
    1, sizeof(KSPROPERTY_ITEM), pinSets, 0, 0, nullptr, 0, 0, nullptr, nullptr};

// The rate index for the format's rate and the rate request, each again
// with a fresh record copy while another record is in force.
void AudioPin::MoveDeviceToPinRate() {
  // Another running pin holds the rate, even while a restart has stopped
  // the device's streaming.
  if (context_.IsBusy()) return;
  TavraDevice &model = *context_.Model();
  // SnapSampleRate gives an index together with the configuration id it belongs to. The rate is
  // requested only when that id matches the cached record, and is done only if the engine still
  // reports the same id. Otherwise record_ is refreshed and the attempt repeated, giving up
  // silently after RateAttempts tries.
  for (int attempt = 0; attempt < RateAttempts; ++attempt) {
    ULONG id = 0;
    ULONG index = model.SnapSampleRate(format_->nSamplesPerSec, &id);
    if (id == record_.configurationId) {
      engine_.SetSampleRate(&id, index);
      if (id == record_.configurationId) return;
    }
    engine_.GetCapabilities(&record_);
  }
}
