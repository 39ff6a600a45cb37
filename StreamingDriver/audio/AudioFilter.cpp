/*
 * Backs the KS dispatch and the two filter properties of a run-time audio filter. Create attaches
 * the filter's FilterObject and lists the filter with the device context only if that succeeds;
 * Close unlists it. GetComponentId copies the driver's id into the reply. ProposeDataFormat
 * accepts PCM at the model's current rate, either plain stereo or extensible, and IEC 61937
 * passthrough only on input pin 1 while nothing streams. Before reading a wave format, it has
 * WaveFormat check that both the stated size and the buffer hold one.
 */
#include "AudioFilter.h"

#include <ksmedia.h>

#include "DeviceContext.h"
#include "DriverIdentity.h"
#include "FilterObject.h"
#include "TavraDevice.h"

namespace {

bool IsNonPcmOverSpdif(const GUID &subFormat) {
  return subFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL || subFormat == KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO;
}

// The wave format after the header, when the format carries one of at
// least `bytes`.
const WAVEFORMATEX *WaveFormat(const KSDATAFORMAT &format, ULONG length, ULONG bytes) {
  // Both the stated FormatSize and the actual buffer length must cover the header plus `bytes`:
  // for a WAVEFORMATEX that is 64 + 18 = 82 bytes, so a short buffer yields nullptr rather than a
  // read past its end.
  if (format.FormatSize < sizeof(KSDATAFORMAT) + bytes || length < sizeof(KSDATAFORMAT) + bytes) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX *>(&format + 1);
}

bool RateConsistent(const WAVEFORMATEX &wave) {
  // Example: stereo 16-bit has nBlockAlign 4, and 4 × 48000 = 192000, which must equal
  // nAvgBytesPerSec exactly.
  return static_cast<ULONG>(wave.nBlockAlign) * wave.nSamplesPerSec == wave.nAvgBytesPerSec;
}

}  // namespace

namespace AudioFilter {

DeviceContext *ContextOf(PKSFILTER filter) { return static_cast<DeviceContext *>(KsFilterGetDevice(filter)->Context); }

FilterObject *ObjectOf(PKSFILTER filter) { return static_cast<FilterObject *>(filter->Context); }

NTSTATUS Create(PKSFILTER filter, PIRP) {
  NTSTATUS status = FilterObject::Attach(filter);
  if (NT_SUCCESS(status)) ContextOf(filter)->AddAudioFilter(filter);
  return status;
}

NTSTATUS Close(PKSFILTER filter, PIRP) {
  ContextOf(filter)->RemoveAudioFilter(filter);
  return STATUS_SUCCESS;
}

NTSTATUS GetComponentId(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (filter == nullptr || filter->Context == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  *static_cast<PKSCOMPONENTID>(data) = DriverComponentId;
  // Information tells the caller how many bytes of the reply were written.
  irp->IoStatus.Information = sizeof(KSCOMPONENTID);
  return STATUS_SUCCESS;
}

NTSTATUS ProposeDataFormat(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (filter == nullptr || filter->Context == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  // The property item declares sizeof(KSP_PIN) as its minimum, so KS has already checked that the
  // request is long enough to read PinId.
  ULONG pinId = reinterpret_cast<PKSP_PIN>(request)->PinId;
  // An unknown pin is reported as no match, not as an error.
  if (pinId >= filter->Descriptor->PinDescriptorsCount) return STATUS_NO_MATCH;
  const KSPIN_DESCRIPTOR_EX &pin = filter->Descriptor->PinDescriptors[pinId];
  // This is the length of the data buffer, which bounds how far WaveFormat may read.
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  const auto &format = *static_cast<const KSDATAFORMAT *>(data);
  if (format.MajorFormat != KSDATAFORMAT_TYPE_AUDIO || format.Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
    return STATUS_NO_MATCH;
  // A format with no wave format after the header is accepted without rate or channel checks on
  // the PCM path, and after the pin and stream checks on the passthrough path.
  bool bare = format.FormatSize == sizeof(KSDATAFORMAT);
  DeviceContext &context = *ContextOf(filter);
  if (format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
    if (bare) return STATUS_SUCCESS;
    const WAVEFORMATEX *wave = WaveFormat(format, length, sizeof(WAVEFORMATEX));
    // Rejects a short format, depths other than 16 or 32 bits, a device with no model, a rate
    // other than the model's current one, and an inconsistent byte rate.
    if (wave == nullptr || (wave->wBitsPerSample != 16 && wave->wBitsPerSample != 32) || context.Model() == nullptr ||
        wave->nSamplesPerSec != context.Model()->GetSampleRate() || !RateConsistent(*wave))
      return STATUS_NO_MATCH;
    // Plain WAVE_FORMAT_PCM is taken only as two channels.
    if (wave->wFormatTag == WAVE_FORMAT_PCM && wave->cbSize == 0 && wave->nChannels == 2) return STATUS_SUCCESS;
    // The pin's first data range is read as a KSDATARANGE_AUDIO, and its MaximumChannels is kept
    // current by SetMaxChannels; a pin with no ranges counts as stereo.
    ULONG pinChannels =
        pin.PinDescriptor.DataRangesCount != 0
            ? reinterpret_cast<const KSDATARANGE_AUDIO *>(pin.PinDescriptor.DataRanges[0])->MaximumChannels
            : 2;
    bool extensible = wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize == 22 &&
                      WaveFormat(format, length, sizeof(WAVEFORMATEXTENSIBLE)) != nullptr;
    // Example: if the pin's maximum is 8 channels, extensible formats with 2 or 8 channels pass,
    // and one with 6 channels fails.
    return extensible && (wave->nChannels == 2 || wave->nChannels == pinChannels) ? STATUS_SUCCESS : STATUS_NO_MATCH;
  }
  if (IsNonPcmOverSpdif(format.SubFormat)) {
    // Passthrough is considered only on pin index 1, and only when that pin is an input.
    if (pinId != 1 || pin.PinDescriptor.DataFlow != KSPIN_DATAFLOW_IN) return STATUS_NO_MATCH;
    // Refused while any direct stream or audio pin is streaming.
    if (context.AnyDirectStreamRunning() || context.AnyAudioPinStreaming()) return STATUS_NO_MATCH;
    if (bare) return STATUS_SUCCESS;
    const WAVEFORMATEX *wave = WaveFormat(format, length, sizeof(WAVEFORMATEX));
    // Needs 16-bit stereo with a consistent byte rate; unlike PCM, the rate is not compared with
    // the model's.
    return wave != nullptr && wave->wBitsPerSample == 16 && wave->nChannels == 2 && RateConsistent(*wave)
               ? STATUS_SUCCESS
               : STATUS_NO_MATCH;
  }
  return STATUS_NO_MATCH;
}

}  // namespace AudioFilter
