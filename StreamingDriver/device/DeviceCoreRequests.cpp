// The device core's USB requests: sample rate and clock selector, the rate
// read back from the device, firmware version and ids from the device
// descriptor, and the pass-through control requests.
#include "DeviceCore.h"

namespace {

// The selector constants are placed in the high byte of the class request's value. Only the last
// two bytes of the 54-byte memory answer are read, and bits 8 and 9 of that state word index
// LegacyRates.
constexpr USHORT ClockValidControl = 0x0200;
constexpr USHORT SamplingFrequencyControl = 0x0100;
constexpr UCHAR MemoryRequest = 0x85;
constexpr ULONG MemoryStateLength = 54;
constexpr ULONG LegacyRates[4] = {44100, 48000, 88200, 96000};

}  // namespace

// The configuration id goes in the high 32 bits and the rate index in the low 32, so one atomic
// store keeps the pair consistent. For example, id 2 and index 1 give 0x0000000200000001. Above
// PASSIVE_LEVEL the send is deferred, and SendWantedRate then sends whatever pair was stored last.
NTSTATUS DeviceCore::SetSampleRateIndex(ULONG configurationId, ULONG rateIndex) {
  if (configurationId != capabilities_.configurationId) return STATUS_UNSUCCESSFUL;
  __atomic_store_n(&rateWanted_, ULONGLONG{configurationId} << 32 | rateIndex, __ATOMIC_RELEASE);
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    Defer(WorkKind::SetRate, 0);
    return STATUS_SUCCESS;
  }
  return SendSampleRate(configurationId, rateIndex);
}

// Several deferred requests collapse into the newest stored pair rather than the one that queued
// the work.
void DeviceCore::SendWantedRate() {
  Lock();
  ULONGLONG wanted = __atomic_load_n(&rateWanted_, __ATOMIC_ACQUIRE);
  SendSampleRate(static_cast<ULONG>(wanted >> 32), static_cast<ULONG>(wanted));
  Unlock();
}

// A stale configuration, an unconfigured device, an external clock or an out-of-range index drops
// the request, yet the call still returns STATUS_SUCCESS.
NTSTATUS DeviceCore::SendSampleRate(ULONG configurationId, ULONG rateIndex) {
  Lock();
  if (configurationId == capabilities_.configurationId && configured_ && !model_->IsExternalClock() &&
      rateIndex < capabilities_.rateCount) {
    ULONG rate = capabilities_.rates[rateIndex];
    // Modes below 3 set the rate on the endpoint every time. Mode 3 goes through the clock only on
    // a rate change or a forced send, and then sends the stored selector again.
    if (usbAudioMode_ < 3) {
      layer_.SetEndpointSampleRate(rate, true);
      lastRateChangeTime_ = Ticks();
    } else if (rate != layer_.SampleRate() || forceRate_) {
      // A refused rate leaves the layer at rate - 1, so the same request is
      // sent again next time.
      layer_.ApplyClockRate(rate, true);
      layer_.SetClockSelector(static_cast<UCHAR>(clockSelector_));
      forceRate_ = false;
      lastRateChangeTime_ = Ticks();
    }
  }
  Unlock();
  return STATUS_SUCCESS;
}

// At raised IRQL this call is refused rather than deferred. The change time is stamped even when
// the device refuses the selector.
NTSTATUS DeviceCore::SetClockSelector(ULONG value) {
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) return STATUS_UNSUCCESSFUL;
  Lock();
  NTSTATUS status = layer_.SetClockSelector(static_cast<UCHAR>(value));
  // A refused selection is not sent again with the next rate request: the
  // model keeps its source, and the device must too.
  if (NT_SUCCESS(status)) clockSelector_ = value;
  lastRateChangeTime_ = Ticks();
  Unlock();
  return status;
}

// Only while audio streams on an external clock does mode 2 or above ask the device. A failed read
// leaves the layer's rate in place, and the locked flag is ignored. Every other case answers the
// transport's rate.
ULONG DeviceCore::GetSampleRate() {
  if (ReadBooleanAcquire(&audioStreaming_) && model_->IsExternalClock()) {
    if (usbAudioMode_ < 2) return layer_.SampleRate();
    ULONG locked = 0;
    ULONG rate = layer_.SampleRate();
    ReadDeviceSampleRate(&locked, &rate);
    return rate;
  }
  ULONG configurationId = 0;
  ULONG rateIndex = 0;
  return transport_.GetRate(&configurationId, &rateIndex);
}

// In mode 3, clock source index 2 gives entity 0x8301. The rate is asked only when the clock
// reports valid, and the status returned is that of the last request. In mode 2, state 0x0300
// means locked (bit 12 clear) at 96000.
NTSTATUS DeviceCore::ReadDeviceSampleRate(ULONG *locked, ULONG *rate) {
  if (usbAudioMode_ == 3) {
    USHORT entity = static_cast<USHORT>((0x81 + model_->GetClockSourceIndex()) << 8 | 1);
    UCHAR valid = 0;
    NTSTATUS status = layer_.ClassInterfaceRequest(ClockValidControl, entity, &valid, 1, false, false);
    *locked = NT_SUCCESS(status) ? valid : 0;
    *rate = layer_.SampleRate();
    if (*locked != 0) {
      ULONG value = 0;
      status = layer_.ClassInterfaceRequest(SamplingFrequencyControl, entity, &value, sizeof value, false, false);
      if (NT_SUCCESS(status)) *rate = value;
    }
    return status;
  }
  if (usbAudioMode_ == 2) {
    UCHAR answer[MemoryStateLength] = {};
    UsbClassRequest request = {UsbRequestTypeClass, UsbRecipientInterface, MemoryRequest, 0, 0x0100, 0x0504,
                               MemoryStateLength};
    NTSTATUS status =
        layer_.ControlRequest(USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, &request, answer, sizeof answer);
    if (!NT_SUCCESS(status)) return status;
    USHORT state = static_cast<USHORT>(answer[MemoryStateLength - 2] | answer[MemoryStateLength - 1] << 8);
    *locked = (state & 0x1000) == 0;
    *rate = LegacyRates[(state >> 8) & 3];
    return status;
  }
  return E_NOTIMPL;
}

// With rate 48000, p is 50 unless the snapped index of the current configuration has a playback
// offset. A callback delay of 3 gives d = 2, so output is 75 and input is 2*50 + 50 + 25 = 175.
void DeviceCore::GetLatencyBase(ULONG rate, ULONG *input, ULONG *output) {
  LONG delay = layer_.CaptureCallbackDelay() - 1;
  ULONG d = delay > 0 ? static_cast<ULONG>(delay) : 0;
  ULONG p = rate / 1000 + 2;
  if (capabilities_.rateCount > 0) {
    ULONG configurationId = 0;
    ULONG index = model_->SnapSampleRate(rate, &configurationId);
    if (configurationId == capabilities_.configurationId && index < capabilities_.rateCount &&
        capabilities_.playbackOffsets != nullptr)
      p = capabilities_.playbackOffsets[index];
  }
  *output = p + p / 2;
  *input = p * d + p + p / 2;
}

// The four nibbles of bcdDevice are regrouped by mode. For example, 0x1234 gives 1.23.4 in mode 0,
// 1.2.34 in mode 2 and 12.3.4 otherwise. A missing descriptor gives all zeros.
void DeviceCore::GetFirmwareVersion(ULONG mode, ULONG *major, ULONG *minor, ULONG *patch, ULONG *build) {
  const USB_DEVICE_DESCRIPTOR *descriptor = layer_.DeviceDescriptor();
  ULONG b = descriptor != nullptr ? descriptor->bcdDevice : 0;
  ULONG n[4] = {b >> 12 & 0xF, b >> 8 & 0xF, b >> 4 & 0xF, b & 0xF};
  if (mode == 0) {
    *major = n[0], *minor = n[1] * 10 + n[2], *patch = n[3];
  } else if (mode == 2) {
    *major = n[0], *minor = n[1], *patch = n[2] * 10 + n[3];
  } else {
    *major = n[0] * 10 + n[1], *minor = n[2], *patch = n[3];
  }
  *build = 0;
}

// Answers 0 when the layer has no device descriptor.
USHORT DeviceCore::GetVendorIdFromDescriptor() {
  const USB_DEVICE_DESCRIPTOR *descriptor = layer_.DeviceDescriptor();
  return descriptor != nullptr ? descriptor->idVendor : 0;
}

USHORT DeviceCore::GetProductIdFromDescriptor() {
  const USB_DEVICE_DESCRIPTOR *descriptor = layer_.DeviceDescriptor();
  return descriptor != nullptr ? descriptor->idProduct : 0;
}

// The data buffer is the property's 128-byte data stage: the layer refuses
// a longer request before anything is sent.
NTSTATUS DeviceCore::UsbControlRequest(const UsbRequestProperty *request, PVOID data, bool in) {
  // A request with the wrong version is refused before anything reaches the device.
  if (request == nullptr || data == nullptr) return STATUS_INVALID_PARAMETER;
  if (request->version != kUsbRequestVersion) return STATUS_UNSUCCESSFUL;
  // IN requests accept a short answer, and OUT requests send the whole 128-byte data stage.
  ULONG flags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
  return layer_.ControlRequest(flags, &request->request, data, kUsbRequestDataSize);
}

NTSTATUS DeviceCore::UsbControlRequestIn(const UsbRequestProperty *request, PVOID data) {
  return UsbControlRequest(request, data, true);
}

NTSTATUS DeviceCore::UsbControlRequestOut(const UsbRequestProperty *request, PVOID data) {
  return UsbControlRequest(request, data, false);
}

NTSTATUS DeviceCore::ResetDevice(bool full, USHORT value) { return layer_.ResetDevice(full, value); }
