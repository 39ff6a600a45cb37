/*
 * Answers a pin's data intersection with a single concrete format. A range whose specifier is NONE
 * is copied back as a bare header. Any other range must be audio PCM, and the answer is a
 * KSDATAFORMAT, followed by two zero ULONGs for the DirectSound specifier, followed by a
 * WAVEFORMATEXTENSIBLE. AgreeRate picks the rate from the device model and the engine's capability
 * record, and channels and bit depth come from the two ranges. A zero buffer size is a size query.
 */
#include <algorithm>
#include <cstring>

#include "AudioFilter.h"
#include "AudioPins.h"
#include "DeviceContext.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

// The rate both ranges and the device agree on; 0 for none.
ULONG AgreeRate(DeviceContext &context, const KSDATARANGE_AUDIO &caller, const KSDATARANGE_AUDIO &pin) {
  TavraDevice *model = context.Model();
  if (model == nullptr) return 0;
  // While the context is busy, only the rate in use qualifies, and it is checked against the
  // caller's range alone.
  if (context.IsBusy()) {
    ULONG rate = model->GetSampleRate();
    return rate >= caller.MinimumSampleFrequency && rate <= caller.MaximumSampleFrequency ? rate : 0;
  }
  // Overlap of the two ranges: a caller range of 44100–96000 and a pin range of 8000–48000 give
  // 44100–48000.
  ULONG low = std::max(caller.MinimumSampleFrequency, pin.MinimumSampleFrequency);
  ULONG high = std::min(caller.MaximumSampleFrequency, pin.MaximumSampleFrequency);
  if (low > high) return 0;
  ULONG configurationId = 0;
  ULONG index = model->GetRateIndex(&configurationId);
  CapabilitiesRecord record{};
  context.Engine()->GetCapabilities(&record);
  // An index past the record's rates gives no rate.
  if (index >= record.rateCount) return 0;
  // The device's rate is pulled into the overlap: 96000 with an overlap of 44100–48000 becomes
  // 48000, and is kept only if the model supports it.
  ULONG rate = std::clamp(record.rates[index], low, high);
  return model->IsSampleRateSupported(rate) ? rate : 0;
}

bool Holds(const KSDATARANGE_AUDIO &range, ULONG bits) {
  return bits >= range.MinimumBitsPerSample && bits <= range.MaximumBitsPerSample;
}

}  // namespace

NTSTATUS AudioPin::IntersectHandler(PVOID, PIRP irp, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE descriptorRange,
                                    ULONG bufferSize, PVOID data, PULONG dataSize) {
  const KSDATARANGE &caller = *callerRange;
  bool none = caller.Specifier == KSDATAFORMAT_SPECIFIER_NONE;
  bool dsound = caller.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
  if (!none && (caller.MajorFormat != KSDATAFORMAT_TYPE_AUDIO || caller.SubFormat != KSDATAFORMAT_SUBTYPE_PCM))
    return STATUS_INVALID_PARAMETER;
  // For the DirectSound specifier the two ULONGs (flags and control) sit between the header and
  // the wave format; for any other audio specifier the wave format follows the header directly.
  ULONG size = none ? sizeof(KSDATAFORMAT)
                    : sizeof(KSDATAFORMAT) + (dsound ? 2 * sizeof(ULONG) : 0) + sizeof(WAVEFORMATEXTENSIBLE);
  *dataSize = size;
  // `*dataSize` already holds the size needed, so a zero-sized buffer reports it with
  // STATUS_BUFFER_OVERFLOW.
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < size) return STATUS_BUFFER_TOO_SMALL;
  if (none) {
    *static_cast<PKSDATAFORMAT>(data) = caller;
    return STATUS_SUCCESS;
  }
  // Limits need the audio range's fields on both sides.
  if (caller.FormatSize < sizeof(KSDATARANGE_AUDIO) || descriptorRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
    return STATUS_NO_MATCH;
  const auto &callerAudio = *reinterpret_cast<const KSDATARANGE_AUDIO *>(callerRange);
  const auto &pinAudio = *reinterpret_cast<const KSDATARANGE_AUDIO *>(descriptorRange);
  DeviceContext &context = *AudioFilter::ContextOf(KsGetFilterFromIrp(irp));
  ULONG rate = AgreeRate(context, callerAudio, pinAudio);
  if (rate == 0) return STATUS_NO_MATCH;
  // Stereo with a front-left and front-right mask only when the smaller maximum is exactly 2.
  // Otherwise the pin's maximum is used with no mask, so a caller maximum of 1 against a pin
  // maximum of 2 still yields 2 channels.
  ULONG channels = std::min(callerAudio.MaximumChannels, pinAudio.MaximumChannels);
  ULONG mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  if (channels != 2) {
    channels = pinAudio.MaximumChannels;
    mask = 0;
  }
  // If either range tops out at 16 bits or below, the result is 16 bits in a 16-bit container;
  // otherwise it is 24 valid bits in a 32-bit container. The valid depth must lie inside both
  // ranges.
  bool narrow = std::min(callerAudio.MaximumBitsPerSample, pinAudio.MaximumBitsPerSample) <= 16;
  ULONG container = narrow ? 16 : 32;
  ULONG valid = narrow ? 16 : 24;
  if (!Holds(callerAudio, valid) || !Holds(pinAudio, valid)) return STATUS_NO_MATCH;
  // 24-bit stereo gives 32/8*2 = 8 bytes per frame, so 48000 Hz gives 384000 bytes per second.
  auto blockAlign = static_cast<WORD>(container / 8 * channels);

  auto *format = static_cast<PKSDATAFORMAT>(data);
  *format = {};
  format->FormatSize = size;
  format->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  format->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  format->Specifier = caller.Specifier;
  auto *next = reinterpret_cast<PUCHAR>(format + 1);
  if (dsound) {
    ULONG flagsAndControl[2] = {0, 0};
    std::memcpy(next, flagsAndControl, sizeof flagsAndControl);
    next += sizeof flagsAndControl;
  }
  WAVEFORMATEXTENSIBLE wave{};
  wave.Format = {WAVE_FORMAT_EXTENSIBLE,
                 static_cast<WORD>(channels),
                 rate,
                 rate * blockAlign,
                 blockAlign,
                 static_cast<WORD>(container),
                 22};
  wave.Samples.wValidBitsPerSample = static_cast<WORD>(valid);
  wave.dwChannelMask = mask;
  wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  std::memcpy(next, &wave, sizeof wave);
  return STATUS_SUCCESS;
}
