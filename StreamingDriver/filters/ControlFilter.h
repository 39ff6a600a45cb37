// The control filter: the one static filter of the device descriptor, whose
// device interface (topology category, reference string the package GUID)
// every user-mode part of the system opens. Each open handle is one
// ControlFilterInstance, the filter's Context, linked into the device
// context's control instance list from Create to Close; ks.sys frees it
// with the filter's object bag after Close.
//
// Its automation table carries the private property sets, whose handlers
// are the instance's operations below, and the two event sets, which ks.sys
// enables and disables itself and the device context raises on every open
// filter.
//
// Every property entry finds the instance in the request's filter (none:
// STATUS_INVALID_PARAMETER_1) and runs its operation under the filter's
// control mutex, so that one handle's requests never overlap. "Refused" is
// STATUS_UNSUCCESSFUL with nothing changed; an operation that needs the
// model or the engine refuses without them, and one that needs a started
// device refuses on a stopped one.
#pragma once

#include <ks.h>

#include "DirectStreamContext.h"

class DeviceContext;
class StreamEngine;
class TavraDevice;

// One property request as an operation sees it. The data's size is at least
// the item's minimum (ks.sys refused shorter ones).
struct PropertyCall {
  PIRP irp;
  const KSPROPERTY *request;
  PVOID data;
  ULONG dataLength;

  template <typename Value>
  Value &Data() const {
    return *static_cast<Value *>(data);
  }
  // The index of an indexed request (ks.sys checked its 32 bytes).
  ULONG Index() const;
  // A 32-bit caller's layouts are the narrow ones.
  bool From32BitCaller() const { return IoIs32bitProcess(irp); }
  // Success with `bytes` of data returned.
  NTSTATUS Answer(ULONG bytes) const {
    irp->IoStatus.Information = bytes;
    return STATUS_SUCCESS;
  }
};

class ControlFilterInstance {
 public:
  ControlFilterInstance(PKSFILTER filter, DeviceContext *device);
  // The bag's free routine: the direct stream's teardown, the notification
  // event released, the memory freed.
  virtual ~ControlFilterInstance();
  ControlFilterInstance(const ControlFilterInstance &) = delete;
  ControlFilterInstance &operator=(const ControlFilterInstance &) = delete;

  // Into and out of the device context's list and its open count.
  void Attach();
  void Detach();
  // KeSetEvent on the notification event, when one is set.
  void SignalEvent();

  PKSFILTER Filter() const { return filter_; }
  DirectStreamContext &DirectStream() { return direct_; }
  bool IsClockSourceReader() const { return clockSourceReader_; }

  // KSPROPSETID_DeviceSettings.
  NTSTATUS GetDeviceInfo(PropertyCall &call);
  NTSTATUS GetVersions(PropertyCall &call);
  NTSTATUS SetClientFlag(PropertyCall &call);
  NTSTATUS GetSampleRate(PropertyCall &call);
  NTSTATUS SetSampleRate(PropertyCall &call);
  NTSTATUS GetBufferSize(PropertyCall &call);
  NTSTATUS SetBufferSize(PropertyCall &call);
  NTSTATUS SetNotifyEvent(PropertyCall &call);
  NTSTATUS ReleaseNotifyEvent(PropertyCall &call);
  NTSTATUS GetStreaming(PropertyCall &call);
  NTSTATUS GetClockLock(PropertyCall &call);
  NTSTATUS SetOptionSwitch(PropertyCall &call);
  NTSTATUS GetClockSource(PropertyCall &call);
  NTSTATUS SetClockSource(PropertyCall &call);
  NTSTATUS GetClockSourceId(PropertyCall &call);
  NTSTATUS GetRateStatus(PropertyCall &call);
  NTSTATUS GetSampleRateAt(PropertyCall &call);
  NTSTATUS SetProductOption(PropertyCall &call);
  NTSTATUS GetFlagA(PropertyCall &call);
  NTSTATUS GetFlagB(PropertyCall &call);
  NTSTATUS GetProductBlock(PropertyCall &call);
  NTSTATUS GetProductValue(PropertyCall &call);

  // KSPROPSETID_DirectStreaming.
  NTSTATUS GetClockSources(PropertyCall &call);
  NTSTATUS SelectClockSource(PropertyCall &call);
  NTSTATUS GetDirectStreamRunning(PropertyCall &call);
  NTSTATUS Reserved2(PropertyCall &call);
  NTSTATUS MapInputBuffers(PropertyCall &call);
  NTSTATUS MapOutputBuffers(PropertyCall &call);
  NTSTATUS SetEvents(PropertyCall &call);
  NTSTATUS ReleaseEvents(PropertyCall &call);
  NTSTATUS UnmapInputBuffers(PropertyCall &call);
  NTSTATUS UnmapOutputBuffers(PropertyCall &call);
  NTSTATUS BufferReady(PropertyCall &call);
  NTSTATUS Start(PropertyCall &call);
  NTSTATUS Stop(PropertyCall &call);
  NTSTATUS GetStatus(PropertyCall &call);
  NTSTATUS Wait(PropertyCall &call);
  NTSTATUS ReleaseWait(PropertyCall &call);
  NTSTATUS GetPosition(PropertyCall &call);
  NTSTATUS GetInputChannelName(PropertyCall &call);
  NTSTATUS GetOutputChannelName(PropertyCall &call);
  NTSTATUS CanSampleRate(PropertyCall &call);
  NTSTATUS GetLatencies(PropertyCall &call);
  NTSTATUS GetBufferLimits(PropertyCall &call);

  // KSPROPSETID_UsbRequest: a class or vendor request to the device; the
  // USB layer's status.
  NTSTATUS UsbRequestIn(PropertyCall &call);
  NTSTATUS UsbRequestOut(PropertyCall &call);

 private:
  friend class DeviceContext;

  TavraDevice *Model() const;
  StreamEngine *Engine() const;
  // The model of a started device; null otherwise.
  TavraDevice *StartedModel() const;
  // The running streams of every kind, in the engine.
  LONG RunningStreams() const;
  // An audio pin holds the rate: it is in RUN (also before its first frame
  // and across a device restart, while its engine stream is stopped) or its
  // stream runs.
  bool PinHoldsRate() const;
  // Nothing holds the rate but this handle's own direct stream, if it runs.
  bool RateFreeForThisHandle();
  // This handle may change the rate and the clock while exactly one direct
  // stream runs: it has read the clock source and no audio pin holds the
  // rate.
  bool MayChangeBesideOneDirectStream() const;
  NTSTATUS GetChannelName(PropertyCall &call, bool input);
  // Records the request's file as the direct stream's owner and widens a
  // 32-bit caller's table (pointers zero-extended); a 64-bit caller's short
  // table is STATUS_BUFFER_TOO_SMALL.
  NTSTATUS MapBuffers(PropertyCall &call, bool input);

  PKSFILTER filter_;
  HANDLE notifyHandle_;
  // Swapped under eventLock_, which SignalEvent holds while it sets it.
  PRKEVENT notifyEvent_;
  KSPIN_LOCK eventLock_;
  DirectStreamContext direct_;
  bool clockSourceReader_;
  // The device context's list, newest first, under its lock.
  DeviceContext *device_;
  ControlFilterInstance *next_;
  bool attached_;
};

namespace ControlFilter {

// The filter descriptor of the device descriptor.
extern const KSFILTER_DESCRIPTOR Descriptor;

// A new instance for the opening handle, in the filter's bag and Context.
// STATUS_INSUFFICIENT_RESOURCES without memory or without a device context;
// a failing bag insertion's status, the instance destroyed.
NTSTATUS Create(PKSFILTER filter, PIRP irp);
// Unlinks the instance; the bag frees it afterwards.
NTSTATUS Close(PKSFILTER filter, PIRP irp);

// The property entry of `operation`: the instance of the request's filter,
// under the filter's control mutex.
NTSTATUS Dispatch(PIRP irp, PKSIDENTIFIER request, PVOID data,
                  NTSTATUS (ControlFilterInstance::*operation)(PropertyCall &));

}  // namespace ControlFilter
