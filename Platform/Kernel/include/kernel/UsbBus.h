// The USB bus stand-in: one port with one device function plugged in. It
// creates the physical device object a client driver attaches above, takes
// URBs and port requests through IRP_MJ_INTERNAL_DEVICE_CONTROL, answers the
// USBDI bus interface, and runs every transfer on the kernel timeline in USB
// microframes: control and bulk transfers at the next microframe, an
// isochronous URB at the start of the frame after its last one, so the frame
// a completion routine reads is the URB's last frame + 1. Every transfer is
// checked against the pool block its buffer lives in; one that reaches past
// it is refused and reported to the verifier.
//
// As a hub does for its child, the PDO answers the PnP manager: the
// capabilities a hub sets, the hardware ids
// "USB\VID_vvvv&PID_pppp&REV_rrrr" then "USB\VID_vvvv&PID_pppp" (from the
// device descriptor), success for the state changes and for power queries and
// sets.
#pragma once

#include <functional>
#include <memory>

#include <wdm.h>

namespace Kernel {

// The 8-byte SETUP stage of a control transfer.
struct UsbSetup {
  UCHAR requestType;
  UCHAR request;
  USHORT value;
  USHORT index;
  USHORT length;
};

enum class UsbOutcome { Completed, Stall, Nak, NoAnswer, DeviceGone };

struct UsbResult {
  UsbOutcome outcome;
  ULONG length;
};

// The device on the port. The bus calls it under its own lock, never from two
// threads at once, with the bus time of each call (100 ns units).
class UsbFunction {
 public:
  virtual bool IsHighSpeed() const = 0;
  // IN answers go to `data` (at most `setup.length` bytes); OUT data is the
  // first `setup.length` bytes of it.
  virtual UsbResult Control(const UsbSetup &setup, UCHAR *data, ULONG size, LONGLONG now) = 0;
  virtual UsbResult BulkOut(UCHAR endpoint, const UCHAR *data, ULONG size, LONGLONG now) = 0;
  virtual UsbResult BulkIn(UCHAR endpoint, UCHAR *data, ULONG size, LONGLONG now) = 0;
  // One isochronous packet for the bus interval [start, start + length): IN
  // data goes to `data` (at most `size` bytes), an OUT packet is its `size`
  // bytes. Anything but Completed or DeviceGone fails the packet.
  virtual UsbResult IsochronousIn(UCHAR endpoint, LONGLONG start, LONGLONG length, UCHAR *data, ULONG size) = 0;
  virtual UsbResult IsochronousOut(UCHAR endpoint, LONGLONG start, LONGLONG length, const UCHAR *data, ULONG size) = 0;
  // When an IN endpoint that NAKs now will have data, if it knows.
  virtual bool NextBulkInDue(UCHAR endpoint, LONGLONG &due) const = 0;
  virtual void PortReset() = 0;
  virtual void Unplug() = 0;
  // The device descriptor's ids, from which the bus forms the hardware ids;
  // false for a function that has none (its PDO then answers no ids).
  virtual bool Identify(USHORT &vendorId, USHORT &productId, USHORT &bcdDevice) const {
    (void)vendorId, (void)productId, (void)bcdDevice;
    return false;
  }

 protected:
  ~UsbFunction() = default;
};

class UsbPort;

class UsbBus {
 public:
  // Needs a running kernel host; creates the device's physical device object.
  // `portNumber` is what the PDO reports as its address and UI number.
  explicit UsbBus(UsbFunction &function, ULONG portNumber = 1);
  ~UsbBus();
  UsbBus(const UsbBus &) = delete;
  UsbBus &operator=(const UsbBus &) = delete;

  PDEVICE_OBJECT PhysicalDeviceObject() const;
  // The 1 ms bus frame counter at the current kernel time.
  static ULONG CurrentFrame();

  // The device vanishes: from now on it answers nothing, and every transfer
  // still outstanding completes with USBD_STATUS_DEVICE_GONE and
  // STATUS_DEVICE_NOT_CONNECTED.
  void Unplug();
  // The device has new IN data (for example a test played a script): parked
  // IN transfers are retried at the next microframe.
  void DeviceChanged();
  // Runs `work` under the lock the bus calls the function under: how another
  // thread changes or reads the device while it is on the bus.
  void WithFunction(const std::function<void()> &work);
  // Isochronous URBs complete this many frames later than on time.
  void SetCompletionLag(ULONG frames);
  // The frame number the bus reports (bus interface and current-frame URB)
  // is off by this many frames from the frames it schedules by, as with a
  // counter read at the wrong moment; a negative offset makes completions
  // look early to the driver.
  void SetFrameReportOffset(LONG frames);
  // Runs after a port cycle has reset the device: the place to report the
  // device's removal and re-arrival.
  void SetPortCycleHandler(std::function<void()> handler);

  size_t OutstandingTransfers() const;
  ULONG PortResets() const;
  ULONG PortCycles() const;

 private:
  std::unique_ptr<UsbPort> port_;
};

}  // namespace Kernel
