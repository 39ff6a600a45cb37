// The daemon's Plug and Play manager: the USB ports a Tavra can be plugged
// into, each a Kernel::UsbBus with one Simulator::TavraOnBus, the streaming
// driver loaded for the first device and unloaded after the last, and the
// IRP sequences Windows sends for arrival, removal, power and rebalance.
// Its device tree: each Tavra is a node bound to the package's driver, or
// (as plugged) a parent with interface children bound to class-driver
// stand-ins or to nothing, until a node is bound to the package's service.
//
// Threads: every operation runs on one strand of kernel worker threads
// (PASSIVE_LEVEL, one operation at a time, in order), never on the daemon's
// loop, since drivers wait in PnP dispatch; `done` callbacks run on that
// strand too. A device that went away is removed (REMOVE_DEVICE) only once
// no file is open on its stack: the owner reports closes with FilesChanged.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kernel/Host.h>
#include <machine/DeviceTreeMessages.h>
#include <machine/KernelMessages.h>
#include <machine/TavraControl.h>
#include <wdm.h>

#include "KernelModule.h"

namespace Simulator {
class SimulatedTavra;
class TavraOnBus;
}  // namespace Simulator

namespace Kernel {
class UsbBus;
}

namespace machine {

class PnpManager {
 public:
  struct Hooks {
    // Where the driver module is (empty: none is installed).
    std::function<std::string()> driverPath;
    // A line for the flight recorder's IRP ring.
    std::function<void(const std::string &)> record;
    // Whether a program still has a file open on a device of this stack.
    std::function<bool(PDEVICE_OBJECT pdo)> filesOpenOn;
  };
  using Done = std::function<void(uint32_t error, NTSTATUS status)>;

  PnpManager(Kernel::InProcessHost &host, Hooks hooks);
  ~PnpManager();
  PnpManager(const PnpManager &) = delete;
  PnpManager &operator=(const PnpManager &) = delete;

  // Whether the variant names a device the simulator builds.
  static bool Accepts(const TavraVariant &variant);

  void Plug(uint32_t port, const TavraVariant &variant, Done done);
  void Run(uint32_t port, PnpAction action, Done done);
  void SetPower(bool sleep, Done done);
  // What a read action found: `count` items in `items` from the first asked
  // for (as many as one reply holds), of `total` the device holds.
  struct TavraAnswer {
    std::vector<uint8_t> items;
    uint32_t count = 0;
    uint32_t total = 0;
  };
  // Scripts or reads the Tavra on a port (under the bus's lock), a command
  // DecodeTavraControl accepted; `done` gets 0 or a Win32 error and what a
  // read found.
  void Control(TavraCommand command, std::function<void(uint32_t error, TavraAnswer answer)> done);
  // A file was closed: devices waiting for their last handle may go.
  void FilesChanged();
  // Unplugs every device; true once every device is removed and the driver
  // unloaded (call again until it is, closing files in between).
  bool UnplugAll();

  uint32_t Plugged() const;
  bool DriverLoaded() const;

  // A present device node.
  struct DeviceNode {
    std::u16string instanceId;
    std::vector<std::u16string> hardwareIds;
    std::vector<std::u16string> compatibleIds;
    std::u16string service;  // empty: no driver
  };
  // The node an interface path belongs to or that has an instance id;
  // `done` gets kNoSuchDeviceNode when no present node does.
  void DescribeNode(DeviceNodeQuery query, std::u16string text,
                    std::function<void(uint32_t error, DeviceNode node)> done);
  // Binds nodes to a service (BindDeviceDriverRequest's rules).
  void Bind(DeviceBindTarget target, std::u16string id, std::u16string service, Done done);

 // A device on a port (PnpDevice.h), opaque outside the manager's files.
  struct Device;

 private:

  void Post(std::function<void()> work);
  void Drain();
  void Mirror();

  // Strand only.
  NTSTATUS Arrive(Device &device);
  NTSTATUS Send(Device &device, UCHAR major, UCHAR minor, const std::function<void(IO_STACK_LOCATION &)> &fill = {});
  NTSTATUS SendPower(Device &device, UCHAR minor, DEVICE_POWER_STATE state);
  void Remove(Device &device);
  void Depart(uint32_t port);
  void RemoveDeparted();
  void ReleaseDriver();
  // The class-driver stand-ins' interfaces of a device not bound to the
  // package's driver (PnpBindings.cpp).
  void PublishStandIns(Device &device);
  void WithdrawStandIns(Device &device);
  std::vector<DeviceNode> NodesOf(const Device &device) const;
  Device *DeviceOfInterface(const std::u16string &path, bool &onFunction);

  Kernel::InProcessHost &host_;
  Hooks hooks_;

  mutable std::mutex lock_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
  bool unplugging_ = false;

  // Strand only (counts read under lock_).
  std::map<uint32_t, std::unique_ptr<Device>> ports_;
  std::vector<std::unique_ptr<Device>> departed_;
  KernelModule driver_;
  DRIVER_OBJECT standInDriver_{};  // the audio class driver's stand-in, owner of the audio function nodes
  uint32_t driverDevices_ = 0;
  bool asleep_ = false;
  uint32_t plugged_ = 0;
  bool driverLoaded_ = false;
};

}  // namespace machine
