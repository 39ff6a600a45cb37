// The simulated Tavra plugged into the kernel's USB bus stand-in: the bus
// calls this function interface, which hands each transfer to the device.
#pragma once

#include <kernel/UsbBus.h>

#include <simulator/SimulatedTavra.h>

namespace Simulator {

// Adapts the kernel bus's function interface to one SimulatedTavra. PortReset and Unplug pass
// straight through to the device, and identification combines fixed IDs with the device's options.
class TavraOnBus : public Kernel::UsbFunction {
 public:
  explicit TavraOnBus(SimulatedTavra &device) : device_(device) {}
  virtual ~TavraOnBus() = default;

  // Read from the device's options on every call, so it follows the speed the device was built
  // with.
  bool IsHighSpeed() const override { return device_.Speed() == UsbSpeed::High; }
  Kernel::UsbResult Control(const Kernel::UsbSetup &setup, UCHAR *data, ULONG size, LONGLONG now) override;
  Kernel::UsbResult BulkOut(UCHAR endpoint, const UCHAR *data, ULONG size, LONGLONG now) override;
  Kernel::UsbResult BulkIn(UCHAR endpoint, UCHAR *data, ULONG size, LONGLONG now) override;
  bool NextBulkInDue(UCHAR endpoint, LONGLONG &due) const override;
  Kernel::UsbResult IsochronousIn(UCHAR endpoint, LONGLONG start, LONGLONG length, UCHAR *data, ULONG size) override;
  Kernel::UsbResult IsochronousOut(UCHAR endpoint, LONGLONG start, LONGLONG length, const UCHAR *data,
                                   ULONG size) override;
  void PortReset() override { device_.PortReset(); }
  void Unplug() override { device_.Unplug(); }
  // Always succeeds. Vendor and product come from the fixed Tavra constants, and only bcdDevice
  // comes from the device's options.
  bool Identify(USHORT &vendorId, USHORT &productId, USHORT &bcdDevice) const override {
    vendorId = Tavra::VendorId;
    productId = Tavra::ProductId;
    bcdDevice = device_.Options().bcdDevice;
    return true;
  }

 private:
  // Held by reference and not owned, so the device must outlive this object.
  SimulatedTavra &device_;
};

}  // namespace Simulator
