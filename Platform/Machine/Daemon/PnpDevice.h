// A Tavra on a port as the PnP manager keeps it (PnpManager.cpp and
// PnpBindings.cpp share it).
#pragma once

#include <memory>

#include <kernel/DeviceInterfaces.h>
#include <kernel/UsbBus.h>
#include <simulator/SimulatedTavra.h>
#include <simulator/TavraOnBus.h>

#include "PnpManager.h"

namespace machine {

inline Simulator::TavraOptions OptionsOf(const TavraVariant &variant) {
  Simulator::TavraOptions options;
  options.speed = variant.fullSpeed ? Simulator::UsbSpeed::Full : Simulator::UsbSpeed::High;
  options.bcdDevice = variant.bcdDevice;
  options.audioClass = variant.audioClass1 ? Simulator::AudioClassVersion::Uac1 : Simulator::AudioClassVersion::Uac2;
  options.midiFormat = variant.vendorMidi ? Simulator::MidiWireFormat::Vendor : Simulator::MidiWireFormat::Standard;
  options.explicitFeedback = variant.explicitFeedback != 0;
  options.excessEndpoints = variant.excessEndpoints != 0;
  options.lengthDefect = static_cast<Simulator::LengthDefect>(variant.lengthDefect);
  options.configurationCount = variant.configurations;
  options.initialRate = variant.initialRate;
  return options;
}

struct PnpManager::Device {
  Device(uint32_t port, const TavraVariant &variant)
      : port(port),
        variant(variant),
        tavra(std::make_unique<Simulator::SimulatedTavra>(OptionsOf(variant))),
        function(std::make_unique<Simulator::TavraOnBus>(*tavra)),
        bus(std::make_unique<Kernel::UsbBus>(*function, port)),
        pdo(bus->PhysicalDeviceObject()) {
    // The instance Windows forms for a USB device without a serial number:
    // it follows the port, so the device's interface paths do too.
    function->Identify(vendorId, productId, bcdDevice);
    Kernel::SetDeviceInstanceId(pdo, Kernel::UsbDeviceInstanceId(vendorId, productId, port));
  }

  uint32_t port;
  TavraVariant variant;
  std::unique_ptr<Simulator::SimulatedTavra> tavra;
  std::unique_ptr<Simulator::TavraOnBus> function;
  std::unique_ptr<Kernel::UsbBus> bus;  // destroyed first: it calls the function
  PDEVICE_OBJECT pdo;
  USHORT vendorId = 0, productId = 0, bcdDevice = 0;
  // A class-driver binding's stand-ins: the audio function's node (bound to
  // the audio class driver) and the interface its driver or the parent
  // published.
  PDEVICE_OBJECT audioFunction = nullptr;
  UNICODE_STRING standInLink{};
  bool hasStack = false;  // the driver added a device that has not been removed
  bool started = false;
  bool asleep = false;
};

}  // namespace machine
