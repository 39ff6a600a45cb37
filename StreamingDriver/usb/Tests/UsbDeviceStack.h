// A started device whose lower device object is the USB bus stand-in's
// physical device object for a simulated Tavra: the device reference with its
// remove lock in the started state, as the device context gives it to the
// USB layer.
#pragma once

#include <memory>

#include <kernel/UsbBus.h>
#include <simulator/SimulatedTavra.h>
#include <simulator/TavraOnBus.h>

#include "DeviceRef.h"

class UsbDeviceStack {
 public:
  explicit UsbDeviceStack(Simulator::TavraOptions options = {})
      : UsbDeviceStack(options, Simulator::BuildTavraDescriptors(options)) {}
  UsbDeviceStack(Simulator::TavraOptions options, Simulator::DescriptorSet reported)
      : device(options, std::move(reported)), function_(device), bus(function_) {
    IoCreateDevice(&driver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo_);
    ksDevice_.FunctionalDeviceObject = fdo_;
    ksDevice_.PhysicalDeviceObject = bus.PhysicalDeviceObject();
    ksDevice_.NextDeviceObject = bus.PhysicalDeviceObject();
    fdo_->StackSize = static_cast<CCHAR>(bus.PhysicalDeviceObject()->StackSize + 1);
    ref.Init(&ksDevice_);
    ref.SetPnpState(PnpStateStarted);
  }
  ~UsbDeviceStack() { IoDeleteDevice(fdo_); }

  // Removal: every reference taken so far must be released before it returns.
  void ReleaseAndWait() { IoReleaseRemoveLockAndWaitEx(&ref.removeLock, nullptr, sizeof(IO_REMOVE_LOCK)); }

  Simulator::SimulatedTavra device;
  DeviceRef ref{};

 private:
  Simulator::TavraOnBus function_;

 public:
  Kernel::UsbBus bus;

 private:
  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT fdo_ = nullptr;
  KSDEVICE ksDevice_{};
};
