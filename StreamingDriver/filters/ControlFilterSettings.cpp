// The device-settings property set and the USB pass-through of the control
// filter: what the broker reads and changes of the device.
#include <PrivatePropertySets.h>

#include <algorithm>
#include <cstring>

#include "ControlFilter.h"
#include "DeviceContext.h"
#include "DeviceModelSnapshot.h"
#include "QueuedSpinLock.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

constexpr ULONG DriverVersion[4] = {5, 10, 0, 5125};

void RaiseSettingsChanged(DeviceContext *device) {
  device->GenerateEvent(KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED);
}

// At most the first `limit` kinds of a channel table; the rest stay zero.
void CopyKinds(const ChannelTable &table, ULONG *kinds, ULONG limit) {
  ULONG count = table.kinds ? std::min(table.channelCount, limit) : 0;
  for (ULONG i = 0; i < count; ++i) kinds[i] = table.kinds[i];
}

bool FindRate(const CapabilitiesRecord &record, ULONG rate, ULONG *index) {
  for (ULONG i = 0; record.rates && i < record.rateCount; ++i)
    if (record.rates[i] == rate) {
      *index = i;
      return true;
    }
  return false;
}

}  // namespace

NTSTATUS ControlFilterInstance::GetDeviceInfo(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  CapabilitiesRecord record;
  model->GetCapabilities(&record);
  auto &info = call.Data<DeviceInfo>();
  std::memset(&info, 0, sizeof info);
  info.inputChannelCount = record.input.channelCount;
  info.outputChannelCount = record.output.channelCount;
  info.productId = model->GetProductId();
  info.constantOne = 1;
  info.productValue512 = model->GetValue512();
  if (const char *name = model->GetProductNameA())
    std::strncpy(info.productName, name, sizeof info.productName - 1);
  CopyKinds(record.input, info.inputChannelKinds, kDeviceInfoMaxChannelKinds);
  CopyKinds(record.output, info.outputChannelKinds, kDeviceInfoMaxChannelKinds);
  info.productValue241 = model->GetValue241();
  return call.Answer(sizeof info);
}

NTSTATUS ControlFilterInstance::GetVersions(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  auto &versions = call.Data<DeviceVersions>();
  std::memcpy(versions.driver, DriverVersion, sizeof versions.driver);
  versions.reserved = 0;
  model->GetFirmwareVersion(&versions.firmware[0], &versions.firmware[1], &versions.firmware[2],
                            &versions.firmware[3]);
  return call.Answer(sizeof versions);
}

NTSTATUS ControlFilterInstance::SetClientFlag(PropertyCall &) { return STATUS_SUCCESS; }

NTSTATUS ControlFilterInstance::GetSampleRate(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  call.Data<ULONG>() = model->GetSampleRate();
  return call.Answer(sizeof(ULONG));
}

// Allowed while nothing else holds the rate (an audio pin in RUN does), for
// the rate in force, or for a clock reader beside the one direct stream. A
// rate the record does not list is refused after the settings event; one at
// which a running direct stream's size is not legal is refused (a running
// stream keeps its size); a change re-snaps every handle's buffer size.
NTSTATUS ControlFilterInstance::SetSampleRate(PropertyCall &call) {
  TavraDevice *model = Model();
  StreamEngine *engine = Engine();
  if (!model || !engine) return STATUS_UNSUCCESSFUL;
  ULONG rate = call.Data<ULONG>();
  bool allowed =
      RateFreeForThisHandle() || rate == DeviceModelSnapshot(*model).Rate() || MayChangeBesideOneDirectStream();
  if (!allowed) return STATUS_UNSUCCESSFUL;
  CapabilitiesRecord record;
  engine->GetCapabilities(&record);
  ULONG index = 0;
  if (!FindRate(record, rate, &index)) {
    RaiseSettingsChanged(device_);
    return STATUS_UNSUCCESSFUL;
  }
  if (rate != DeviceModelSnapshot(*model).Rate() && device_->AnyDirectStreamOffGridAt(index))
    return STATUS_UNSUCCESSFUL;
  ULONG configurationId = record.configurationId;
  ULONG inForce = engine->SetSampleRate(&configurationId, index);
  device_->ResnapDirectStreamBufferSizes();
  RaiseSettingsChanged(device_);
  return inForce == rate ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilterInstance::GetBufferSize(PropertyCall &call) {
  call.Data<ULONG>() = direct_.GetBufferSize();
  return call.Answer(sizeof(ULONG));
}

NTSTATUS ControlFilterInstance::SetBufferSize(PropertyCall &call) { return direct_.SetBufferSize(call.Data<ULONG>()); }

// One event per handle until it is released; a handle whose reference fails
// stays stored, so the next one is refused until the release.
NTSTATUS ControlFilterInstance::SetNotifyEvent(PropertyCall &call) {
  HANDLE handle;
  if (call.From32BitCaller()) {
    handle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(call.Data<NotifyEvent32>().event)));
  } else {
    if (call.dataLength < sizeof(NotifyEvent64)) return STATUS_BUFFER_TOO_SMALL;
    handle = reinterpret_cast<HANDLE>(call.Data<NotifyEvent64>().event);
  }
  if (notifyHandle_) return STATUS_UNSUCCESSFUL;
  notifyHandle_ = handle;
  PVOID object = nullptr;
  NTSTATUS status =
      ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, call.irp->RequestorMode, &object, nullptr);
  if (NT_SUCCESS(status)) {
    QueuedSpinLockScope lock(eventLock_, LockLevel::Raise);
    notifyEvent_ = static_cast<PRKEVENT>(object);
  }
  return status;
}

NTSTATUS ControlFilterInstance::ReleaseNotifyEvent(PropertyCall &) {
  PRKEVENT event;
  {
    QueuedSpinLockScope lock(eventLock_, LockLevel::Raise);
    event = notifyEvent_;
    notifyEvent_ = nullptr;
  }
  if (event) ObDereferenceObject(event);
  notifyHandle_ = nullptr;
  return STATUS_SUCCESS;
}

// An audio pin in RUN streams also before its first frame and across a
// device restart.
NTSTATUS ControlFilterInstance::GetStreaming(PropertyCall &call) {
  StreamEngine *engine = Engine();
  if (!engine) return STATUS_UNSUCCESSFUL;
  call.Data<ULONG>() = engine->IsRunning() || PinHoldsRate() ? 1 : 0;
  return call.Answer(sizeof(ULONG));
}

NTSTATUS ControlFilterInstance::GetClockLock(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  ULONG state = model->GetClockLockState();
  call.Data<ULONG>() = state == kClockLocked || state == kClockLockedAtOtherRate ? state : kClockNotLocked;
  return call.Answer(sizeof(ULONG));
}

// The model's answer is not the request's: success either way.
NTSTATUS ControlFilterInstance::SetOptionSwitch(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  const auto &option = call.Data<OptionSwitch>();
  model->SetOptionSwitch(option.enable != 0, option.value);
  return STATUS_SUCCESS;
}

// Marks the handle as a clock reader, also when the device is not started.
NTSTATUS ControlFilterInstance::GetClockSource(PropertyCall &call) {
  clockSourceReader_ = true;
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  model->GetClockSourceInfo(&call.Data<ClockSourceSelection>());
  return call.Answer(sizeof(ClockSourceSelection));
}

// Allowed while no audio pin holds the rate and nothing streams or only one
// direct stream (of any handle) does; a request for another first index
// changes nothing.
NTSTATUS ControlFilterInstance::SetClockSource(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model || !Engine()) return STATUS_UNSUCCESSFUL;
  LONG running = RunningStreams();
  if (PinHoldsRate() || (running != 0 && (running != 1 || device_->CountRunningDirectStreams() != 1)))
    return STATUS_UNSUCCESSFUL;
  ClockSourceSelection info;
  model->GetClockSourceInfo(&info);
  const auto &request = call.Data<ClockSourceSelection>();
  if (request.first != info.first) return STATUS_SUCCESS;
  return model->SelectClockSource(request.current);
}

NTSTATUS ControlFilterInstance::GetClockSourceId(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = model->GetClockSourceId(call.Index(), &call.Data<ClockSourceIdentifier>());
  return NT_SUCCESS(status) ? call.Answer(sizeof(ClockSourceIdentifier)) : status;
}

NTSTATUS ControlFilterInstance::GetRateStatus(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  StreamEngine *engine = Engine();
  if (!model || !engine) return STATUS_UNSUCCESSFUL;
  DeviceModelSnapshot snapshot(*model);
  bool changeable = MayChangeBesideOneDirectStream() || (!engine->IsRunning() && !PinHoldsRate());
  call.Data<RateStatus>() = {snapshot.configurationId, snapshot.record.rateCount, snapshot.rateIndex,
                             changeable ? 1u : 0u};
  return call.Answer(sizeof(RateStatus));
}

NTSTATUS ControlFilterInstance::GetSampleRateAt(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  CapabilitiesRecord record;
  model->GetCapabilities(&record);
  ULONG index = call.Index();
  if (index >= record.rateCount || !record.rates) return STATUS_UNSUCCESSFUL;
  call.Data<SampleRateAt>() = {record.configurationId, index, record.rates[index]};
  return call.Answer(sizeof(SampleRateAt));
}

NTSTATUS ControlFilterInstance::SetProductOption(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  return model->Unsupported(call.Data<ULONG>());
}

NTSTATUS ControlFilterInstance::GetFlagA(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  call.Data<ULONG>() = model && model->GetFlagA() ? 1 : 0;
  return call.Answer(sizeof(ULONG));
}

NTSTATUS ControlFilterInstance::GetFlagB(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  call.Data<ULONG>() = model && model->GetFlagB() ? 1 : 0;
  return call.Answer(sizeof(ULONG));
}

NTSTATUS ControlFilterInstance::GetProductBlock(PropertyCall &call) {
  TavraDevice *model = StartedModel();
  if (!model) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = model->GetProductBlock(static_cast<UCHAR *>(call.data));
  return NT_SUCCESS(status) ? call.Answer(kProductBlockSize) : status;
}

// The model's result is not looked at: its value, or 0, with success.
NTSTATUS ControlFilterInstance::GetProductValue(PropertyCall &call) {
  ULONG value = 0;
  if (TavraDevice *model = StartedModel()) model->GetProductValue(&value);
  call.Data<ULONG>() = value;
  return call.Answer(sizeof(ULONG));
}

NTSTATUS ControlFilterInstance::UsbRequestIn(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = model->UsbRequestIn(reinterpret_cast<const UsbRequestProperty *>(call.request), call.data);
  return NT_SUCCESS(status) ? call.Answer(kUsbRequestDataSize) : status;
}

NTSTATUS ControlFilterInstance::UsbRequestOut(PropertyCall &call) {
  TavraDevice *model = Model();
  if (!model) return STATUS_UNSUCCESSFUL;
  return model->UsbRequestOut(reinterpret_cast<const UsbRequestProperty *>(call.request), call.data);
}
