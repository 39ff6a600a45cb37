// The driver's only path to the USB device: bus interface and speed, the
// device, string and configuration descriptors, the configuration and
// alternate-setting selection with the pipe table, the synchronous URB path,
// class and vendor requests, port reset and cycle, the MIDI transfers and
// isochronous audio streaming. Configuration and requests run at
// PASSIVE_LEVEL; MIDI OUT packets are appended and flushed from the device
// core's 1 ms timer at DISPATCH_LEVEL; isochronous completions and their
// callbacks run at DISPATCH_LEVEL.
#pragma once

#include <usbbusif.h>
#include <usbdi.h>
#include <usbdlib.h>

#include "DeviceRecords.h"
#include "DeviceRef.h"
#include "PrivatePropertySets.h"
#include "UsbPipe.h"

// The MIDI IN callback: context, 0, data, byte count (DISPATCH_LEVEL).
typedef void (*MidiInCallback)(PVOID context, ULONG reserved, const UCHAR *data, ULONG bytes);

// Isochronous callbacks, all at DISPATCH_LEVEL. OUT-fill may replace the
// address the OUT URB sends from.
typedef void (*IsoOutFillCallback)(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, PVOID *data,
                                   ULONG previousStartFrame, ULONG previousSamples);
typedef void (*IsoOutDoneCallback)(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, PVOID data);
typedef void (*IsoInDataCallback)(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, const UCHAR *data,
                                  ULONG statusFlags, ULONG outSamples, LONG captureDelay);
typedef void (*IsoRestartCallback)(PVOID context);

// One isochronous URB in flight on a pipe: the master's are reused cycle
// after cycle, a follower's live for one completion.
struct IsoTransfer {
  PIRP irp;
  LONG cancelHolds;  // stop paths cancelling `irp` right now (see CancelTransferIrp)
  PURB urb;
  ULONG slot;
  ULONG startFrame;  // all ones: as soon as possible
  UsbPipe *pipe;
  bool firstCycle;
};

enum class MidiPacketFormat : ULONG { Standard = 0, Vendor = 1 };

// A PASSIVE_LEVEL sender waiting for its MIDI OUT transfer: the completion
// leaves the final status here and signals last, after it has released the
// transfer, so the sender never touches the transfer once it is done.
struct MidiOutWaiter {
  KEVENT done;
  NTSTATUS status;
};

struct MidiTransfer {
  PIRP irp;
  LONG cancelHolds;
  PURB urb;
  UsbPipe *pipe;
  PUCHAR data;
  ULONG used;
  MidiOutWaiter *waiter;
};

class UsbPipeLayer {
 public:
  explicit UsbPipeLayer(DeviceRef *owner);
  ~UsbPipeLayer();
  UsbPipeLayer(const UsbPipeLayer &) = delete;
  UsbPipeLayer &operator=(const UsbPipeLayer &) = delete;

  // ---- Configuration ----
  NTSTATUS Configure(const InterfaceSelection *selection);
  void QueryBusInterface();
  void SetSpeed(bool highSpeed);
  NTSTATUS ReadDescriptors();
  NTSTATUS GetDescriptor(ULONG recipient, UCHAR type, UCHAR index, USHORT language, ULONG retries, ULONG length,
                         PUCHAR *out);
  NTSTATUS SelectConfiguration();
  NTSTATUS SetInterfaces(const InterfaceSelection *selection);
  NTSTATUS SwitchAlternateSetting(const InterfaceSelection *selection);
  void SelectStreamingInterfaces(bool idle);
  NTSTATUS SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternate);
  NTSTATUS ParseClassDescriptors(const USB_CONFIGURATION_DESCRIPTOR *configuration,
                                 const USB_INTERFACE_DESCRIPTOR *start, ULONG index, EndpointFormat *out) const;
  NTSTATUS AllocateTransferBuffers(UsbPipe *pipe);
  void FreeTransferBuffers(UsbPipe *pipe);
  UsbPipe *FindInPipe() const;
  UsbPipe *FindOutPipe() const;
  UsbPipe *FindMasterPipe() const;
  NTSTATUS SubmitUrbSync(PURB urb);
  NTSTATUS CallLowerDriver(PDEVICE_OBJECT lower, PIRP irp, bool timed);
  NTSTATUS Close();
  void ReleaseDescriptors();
  NTSTATUS Deconfigure();

  // ---- Requests ----
  // `bufferSize` is the size of `buffer`; a request longer than that is
  // refused before anything is sent.
  NTSTATUS ControlRequest(ULONG flags, const UsbClassRequest *request, PVOID buffer, ULONG bufferSize);
  NTSTATUS ClassInterfaceRequest(USHORT value, USHORT index, PVOID buffer, ULONG length, bool set, bool memRequest);
  NTSTATUS ClassEndpointRequest(const UsbPipe *pipe, PUCHAR buffer, bool set);
  NTSTATUS SetEndpointSampleRate(ULONG rate, bool force);
  NTSTATUS SetClockRate(ULONG rate);
  NTSTATUS ApplyClockRate(ULONG rate, bool force);
  NTSTATUS SetClockSelector(UCHAR value);
  NTSTATUS ResetDevice(bool full, USHORT value);
  NTSTATUS ResetPort();
  NTSTATUS CyclePort();

  // ---- MIDI ----
  NTSTATUS StartMidiIn(MidiInCallback callback, PVOID context);
  NTSTATUS StopMidiIn();
  NTSTATUS SubmitMidiIn(UsbPipe *pipe);
  NTSTATUS CreateMidiInTransfer(UsbPipe *pipe, ULONG index);
  NTSTATUS SendMidiPackets(const UCHAR packet[4], ULONG cable);
  NTSTATUS FlushMidiOut();

  // ---- Isochronous streaming ----
  static constexpr ULONG StatusOutTrouble = 0x4;
  static constexpr ULONG StatusInTrouble = 0x8;
  static constexpr ULONG StatusUnderrun = 0x100;

  NTSTATUS StartIso(IsoOutFillCallback outFill, IsoOutDoneCallback outDone, PVOID outContext, IsoInDataCallback inData,
                    PVOID inContext, IsoRestartCallback restart, PVOID restartContext);
  NTSTATUS StartIsoStreaming();
  NTSTATUS StopIso();
  NTSTATUS GetCurrentFrame(ULONG *frame);
  bool IsTimingMaster(const UsbPipe *pipe) const { return pipe != nullptr && pipe->master && pipe->IsIn(); }
  ULONGLONG GetSamplePosition() const { return samplePosition_; }
  // Negative delays are taken as 0: they would shrink the URB ring below
  // its size for an on-time device (and below -5 never size it at all).
  void SetCaptureCallbackDelay(LONG frames) { captureDelay_ = frames < 0 ? 0 : frames; }
  LONG CaptureCallbackDelay() const { return captureDelay_; }
  void SetBufferFrames(ULONG frames) { bufferFrames_ = frames; }
  ULONG UrbCount() const { return urbCount_; }
  ULONG MillisecondsPerUrb() const { return millisecondsPerUrb_; }

  // ---- What the device core and the isochronous side read ----
  const USB_DEVICE_DESCRIPTOR *DeviceDescriptor() const { return deviceDescriptor_; }
  const USB_STRING_DESCRIPTOR *ManufacturerString() const { return manufacturer_; }
  const USB_STRING_DESCRIPTOR *ProductString() const { return product_; }
  bool IsHighSpeed() const { return highSpeed_; }
  ULONG PacketsPerSecond() const { return packetsPerSecond_; }
  ULONG MaxFramesPerUrb() const { return maxFramesPerUrb_; }
  ULONG MaxPacketsPerUrb() const { return maxPacketsPerUrb_; }
  ULONG PacketsPerFrame() const { return packetsPerFrame_; }
  ULONG PipeCount() const { return pipeCount_; }
  UsbPipe *Pipe(ULONG i) const { return i < pipeCount_ ? pipes_[i] : nullptr; }
  ULONG InStreamCount() const { return inStreamCount_; }
  ULONG OutStreamCount() const { return outStreamCount_; }
  bool HasAudioStreaming() const { return hasAudioStreaming_; }
  bool HasMidi() const { return hasMidi_; }
  ULONG SampleRate() const { return sampleRate_; }
  bool IsIsoStreaming() const { return ReadBooleanAcquire(&isoStreaming_) != FALSE; }
  bool IsMidiInRunning() const { return ReadBooleanAcquire(&midiInRunning_) != FALSE; }
  MidiPacketFormat MidiFormat() const { return midiFormat_; }
  // The core transport's playback guard.
  static constexpr ULONG PlaybackGuard() { return 6272; }
  const USB_CONFIGURATION_DESCRIPTOR *Configuration() const { return configurations_[configurationIndex_]; }

 private:
  static constexpr ULONG MaxConfigurations = 4;
  static constexpr ULONG DescriptorRetries = 10;

  PDEVICE_OBJECT LowerDevice() const { return owner_->device->NextDeviceObject; }
  PIRP AllocateIrp() const;
  NTSTATUS ReadString(UCHAR index, ULONG extra, PUSB_STRING_DESCRIPTOR *out);
  NTSTATUS ReadConfiguration(UCHAR index);
  PUSBD_INTERFACE_LIST_ENTRY BuildInterfaceList(ULONG count);
  void FreePipes();
  void FreeInterfaceCopies();
  // The interface `number` at `alternate` of the configuration in use with
  // the given subclass (any class when `subclass` is -1).
  const USB_INTERFACE_DESCRIPTOR *FindInterface(UCHAR number, UCHAR alternate, LONG subclass) const;
  const USB_INTERFACE_DESCRIPTOR *FindMidiInterface(UCHAR number) const;
  bool ParseFormat(const USB_COMMON_DESCRIPTOR *d, UCHAR protocol, EndpointFormat *out) const;
  UsbPipe *NewPipe(const USBD_PIPE_INFORMATION &info, ULONG interfaceNumber, ULONG channelBase);
  NTSTATUS PortRequest(ULONG code, bool timed);
  bool IsCurrentSelection(const InterfaceSelection *selection) const;
  bool IsUsableMidiPipe(const UsbPipe *pipe) const;
  bool LeavesOutMidiPipe(const UsbPipe *pipe) const;
  UsbPipe *MidiOutPipe() const;
  NTSTATUS SendMidiOutTransfer(MidiTransfer *transfer);
  void BuildMidiInUrb(MidiTransfer *transfer);
  void EndMidiInTransfer(MidiTransfer *transfer);
  static void FreeMidiTransfer(MidiTransfer *transfer);
  static NTSTATUS OnMidiInComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  static NTSTATUS OnMidiOutComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);

  struct UrbSlot {
    ULONG startFrame;
    USHORT packetSizes[256];
    ULONG packetCount;
    ULONG totalSamples;
    ULONG latestTotal;
    ULONG previousTotal;
    ULONG generation;
  };
  static constexpr ULONG PacketRingSize = 1024;

  void ComputeUrbSizing();
  void PrepareIsoBuffers();
  NTSTATUS ResetStreamingPipes();
  ULONG ComputePacketSizes(ULONG slot);
  // Sets the nominal and the measured rate.
  void StoreRate(ULONG rate);
  ULONG LargestOutPacketSamples() const;
  ULONG FractionalStep(ULONG nominal);
  IsoTransfer *CreateIsoTransfer(UsbPipe *pipe, ULONG slot);
  static void FreeIsoTransfer(IsoTransfer *transfer);
  NTSTATUS BuildIsoUrb(IsoTransfer *transfer);
  NTSTATUS SubmitIsoTransfer(IsoTransfer *transfer, PIO_COMPLETION_ROUTINE routine, bool counted);
  static NTSTATUS OnIsoComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  static NTSTATUS OnIsoCompleteUntimed(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  void CompleteMaster(IsoTransfer *transfer);
  void CompleteFollower(IsoTransfer *transfer);
  void StartFollowers(IsoTransfer *master);
  void EndTransfer(UsbPipe *pipe);
  void AdvanceSlot(IsoTransfer *transfer);
  NTSTATUS ParseIsoCompletion(IsoTransfer *transfer);
  bool CheckTiming(IsoTransfer *transfer, ULONG frames);
  void UpdateLagStatistics(LONG lag, ULONG frames);
  NTSTATUS PackInData(IsoTransfer *transfer, NTSTATUS result);
  void FinishOutData(IsoTransfer *transfer);
  ULONG MatchingOutSamples(const UsbPipe *pipe, ULONG slot);
  ULONG StreamIndex(const UsbPipe *pipe) const;
  void RaiseStatus(ULONG flags) { InterlockedOr(&statusFlags_, static_cast<LONG>(flags)); }
  ULONG TakeStatus() { return static_cast<ULONG>(InterlockedExchange(&statusFlags_, 0)); }
  NTSTATUS CancelPipeTransfers(UsbPipe *pipe);
  bool WaitForPipe(UsbPipe *pipe);
  void AbortPipe(UsbPipe *pipe);
  void EndMidiOut(UsbPipe *pipe);

  // A transfer's IRP is resent from its own completion, ended by it, and
  // cancelled by stop paths, which may run on another processor at the same
  // time. The IRP lock settles who frees it: the completion clears the
  // transfer's IRP and frees it unless a canceller holds it, in which case the
  // canceller frees it when it lets go. A completion reuses its IRP only
  // while its stream runs, checked under the same lock that stop paths turn
  // the stream off with, so a stop never misses a resent IRP.
  void CancelTransferIrp(PIRP &irp, LONG &holds);
  void EndTransferIrp(PIRP &irp, LONG &holds);
  bool ReuseIrpWhile(PIRP irp, const volatile BOOLEAN &running);
  void StopUnderIrpLock(volatile BOOLEAN &running);

  DeviceRef *owner_;
  KMUTEX usbMutex_;
  KEVENT completionEvent_;
  volatile LONG64 lastCompletionTime_ = 0;
  bool highSpeed_ = false;
  ULONG packetsPerSecond_ = 1000;
  ULONG maxFramesPerUrb_ = 16;
  ULONG maxPacketsPerUrb_ = 16;
  ULONG packetsPerFrame_ = 1;
  volatile BOOLEAN isoStreaming_ = FALSE;
  // Written by the MIDI start and stop; read by others without a lock.
  volatile BOOLEAN midiInRunning_ = FALSE;
  // MIDI IN completions resubmit only while this is set; stop clears it first.
  volatile BOOLEAN midiInResubmit_ = FALSE;
  KSPIN_LOCK irpLock_;
  PUSB_STRING_DESCRIPTOR manufacturer_ = nullptr;
  PUSB_STRING_DESCRIPTOR product_ = nullptr;
  PUSBD_INTERFACE_INFORMATION *interfaceCopies_ = nullptr;
  ULONG interfaceCopyCount_ = 0;
  PUSB_CONFIGURATION_DESCRIPTOR configurations_[MaxConfigurations] = {};
  ULONG configurationIndex_ = 0;
  USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
  PUSB_DEVICE_DESCRIPTOR deviceDescriptor_ = nullptr;
  USB_BUS_INTERFACE_USBDI_V1 busInterface_ = {};
  UsbPipe *pipes_[MaxPipes] = {};
  InterfaceSelection currentSelection_ = {};
  bool hasSelection_ = false;
  ULONG pipeCount_ = 0;
  ULONG outStreamCount_ = 0;
  ULONG inStreamCount_ = 0;
  bool hasAudioStreaming_ = false;
  bool hasMidi_ = false;
  const bool vendorClass_ = false;
  const bool reversePairs_ = false;
  const bool resetPort_ = false;
  const ULONG followMode_ = 1;
  const MidiPacketFormat midiFormat_ = MidiPacketFormat::Standard;
  ULONG sampleRate_ = 1;
  ULONG measuredRate_ = 1;
  ULONG millisecondsPerUrb_ = 1;
  // Isochronous streaming state.
  IsoOutFillCallback outFill_ = nullptr;
  IsoOutDoneCallback outDone_ = nullptr;
  PVOID outContext_ = nullptr;
  IsoInDataCallback inData_ = nullptr;
  PVOID inContext_ = nullptr;
  IsoRestartCallback restart_ = nullptr;
  PVOID restartContext_ = nullptr;
  ULONG audioPipeCount_ = 0;
  ULONGLONG samplePosition_ = 0;
  LONG carry_ = 0;
  ULONG fractionAccumulator_ = 0;
  ULONG fraction_ = 0;
  ULONG framesInFlight_ = 0;
  bool lateStart_ = false;
  UrbSlot slots_[UrbSlots] = {};
  ULONG bufferFrames_ = 1;
  ULONG samplesPerUrb_ = 0;
  // The most samples a packet may carry: what every playback endpoint's
  // wMaxPacketSize holds, which sizes the transfer buffers.
  ULONG maxSamplesPerPacket_ = 0;
  ULONG urbCount_ = 0;
  SHORT packetRing_[PacketRingSize] = {};
  ULONG ringWrite_ = 0;
  ULONG ringRead_ = 0;
  ULONG ringSum_ = 0;
  ULONG ringCount_ = 0;
  LONG captureDelay_ = 1;
  LONG correction_ = 0;
  bool firstCompletionPending_ = false;
  LONG windowCounter_ = 0;
  LONG windowMaximum_ = 1;
  // Raised from completions of different pipes without the ring lock.
  volatile LONG statusFlags_ = 0;
  KSPIN_LOCK ringLock_;
  MidiTransfer *pendingMidiOut_ = nullptr;
  MidiInCallback midiInCallback_ = nullptr;
  PVOID midiInContext_ = nullptr;
};
