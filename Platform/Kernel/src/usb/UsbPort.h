// The state behind a UsbBus: the physical device object, the selected
// configuration and its pipes, and the queue of transfers waiting for their
// microframe. Transfers are tried against the device on the timeline and
// completed at DISPATCH_LEVEL outside the port's lock.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <kernel/Timeline.h>
#include <kernel/UsbBus.h>
#include <usbbusif.h>
#include <usbdi.h>

namespace Kernel {

class UsbPort {
 public:
  UsbPort(UsbFunction &function, ULONG portNumber);
  ~UsbPort();

  PDEVICE_OBJECT Pdo() const { return pdo_; }
  void Unplug();
  void DeviceChanged();
  void SetCompletionLag(ULONG frames);
  void WithFunction(const std::function<void()> &work) {
    std::lock_guard guard(lock_);
    work();
  }
  void SetFrameReportOffset(LONG frames) { frameReportOffset_ = frames; }
  ULONG ReportedFrame() const { return UsbBus::CurrentFrame() + static_cast<ULONG>(frameReportOffset_.load()); }
  void SetPortCycleHandler(std::function<void()> handler);
  size_t Outstanding() const;
  ULONG PortResets() const;
  ULONG PortCycles() const;

 private:
  struct Pipe {
    UCHAR interfaceNumber;
    UCHAR endpoint;
    UCHAR type;
    USHORT maxPacket;
    UCHAR interval;
    ULONG nextIsoFrame = 0;
  };

  enum class Kind { Control, BulkIn, BulkOut, Isochronous };

  struct Transfer {
    PIRP irp;
    PURB urb;
    Kind kind;
    LONGLONG due;
    bool parked = false;  // waits for the device, not for a time
    USBD_PIPE_HANDLE pipe = nullptr;
    ULONG lateFrames = 0;  // isochronous: frames already past at submission
  };

  struct Finished {
    PIRP irp;
    PURB urb;
    USBD_STATUS usbd;
  };

  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchOther(PDEVICE_OBJECT device, PIRP irp);
  static void Cancel(PDEVICE_OBJECT device, PIRP irp);
  static UsbPort &From(PDEVICE_OBJECT device);

  NTSTATUS SubmitUrb(PIRP irp, PURB urb);
  NTSTATUS ResetPort(PIRP irp, bool cycle);
  NTSTATUS QueryInterface(PIRP irp);
  // The hub's answers for its child (UsbPortPnp.cpp).
  void QueryCapabilities(DEVICE_CAPABILITIES &capabilities) const;
  NTSTATUS QueryHardwareIds(PIRP irp) const;
  // Checks the URB's own size and buffers; a failure completes the IRP.
  bool Validate(PURB urb, USBD_STATUS &usbd);
  bool InsideBlock(const void *p, SIZE_T bytes, const char *what);
  NTSTATUS Queue(PIRP irp, Transfer transfer);
  NTSTATUS AbortPipe(PIRP irp, PURB urb);
  std::optional<Transfer> PrepareIsochronous(PIRP irp, PURB urb, USBD_STATUS &usbd);

  // The timeline entry: tries every due transfer once.
  void Service();
  void ScheduleService(LONGLONG due);
  // Tries one transfer against the device (lock held); true when finished.
  bool Try(Transfer &t, LONGLONG now, Finished &finished);
  // USBD_STATUS_PENDING: the device does not answer; the transfer waits.
  USBD_STATUS RunControl(PURB urb, LONGLONG now);
  USBD_STATUS SelectConfiguration(PURB urb, LONGLONG now);
  USBD_STATUS SelectInterface(PURB urb, LONGLONG now);
  USBD_STATUS ResetPipe(PURB urb, LONGLONG now);
  UsbResult StandardRequest(UCHAR requestType, UCHAR request, USHORT value, USHORT index, LONGLONG now);
  void FinishIsochronous(Transfer &t, Finished &finished);
  // Fills one interface information block from the saved configuration and
  // opens its pipes (lock held).
  bool OpenInterface(USBD_INTERFACE_INFORMATION &info, ULONG room);
  void ClosePipes(std::optional<UCHAR> interfaceNumber);
  const Pipe *FindPipe(USBD_PIPE_HANDLE handle) const;
  // Takes every queued transfer that matches out of the queue (lock held);
  // those whose cancel routine already runs are left to it.
  std::vector<Finished> TakeAll(USBD_STATUS usbd, const std::function<bool(const Transfer &)> &match);
  // Clears the cancel routine of an IRP leaving the queue (lock held): true
  // when the port now owns its completion, false when its cancel routine runs.
  static bool TakeOwnership(PIRP irp);
  // Completes transfers the port owns.
  static void Complete(std::vector<Finished> &finished);

  UsbFunction &function_;
  ULONG portNumber_;
  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT pdo_ = nullptr;
  mutable std::mutex lock_;
  std::list<Transfer> queue_;
  std::map<USBD_PIPE_HANDLE, Pipe> pipes_;
  std::vector<UCHAR> configuration_;
  USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
  uintptr_t nextHandle_ = 0x5B000010;
  std::optional<Timeline::Id> serviceEntry_;
  LONGLONG serviceDue_ = 0;
  bool gone_ = false;
  ULONG completionLag_ = 0;
  std::atomic<LONG> frameReportOffset_{0};
  ULONG portResets_ = 0;
  ULONG portCycles_ = 0;
  LONG interfaceReferences_ = 0;
  std::function<void()> onCycle_;
  std::atomic<int> servicing_{0};
};

}  // namespace Kernel
