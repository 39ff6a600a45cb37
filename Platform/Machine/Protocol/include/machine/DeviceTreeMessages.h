// Bodies of the device-tree requests: what a device node is (instance id,
// hardware and compatible ids, bound service) and binding a node to a
// driver's service, as the setup API and the device-installation library
// ask the daemon's PnP manager.
#pragma once

#include <machine/KernelMessages.h>
#include <machine/Messages.h>

namespace machine {

// The services the machine's device tree binds. The package's kernel driver
// is the only function driver the machine loads; the class drivers are
// stand-ins that publish what Windows' would and stream nothing.
inline constexpr char16_t kPackageDriverService[] = u"TavraStream";
inline constexpr char16_t kAudioClassDriverService[] = u"usbaudio";
inline constexpr char16_t kCompositeParentService[] = u"usbccgp";

// The setup API's ERROR_NO_SUCH_DEVINST: no present node answers.
inline constexpr uint32_t kNoSuchDeviceNode = 0xE000020B;

enum class DeviceNodeQuery : uint32_t { ByInterfacePath = 0, ByInstanceId };

// `textUnits` UTF-16 units of the interface path or instance id follow. The
// reply is a DeviceNodeReply, or kNoSuchDeviceNode when no
// present node answers to the text.
struct DescribeDeviceNodeRequest {
  MessageHeader header;
  uint32_t query;  // DeviceNodeQuery
  uint32_t textUnits;
};
static_assert(sizeof(DescribeDeviceNodeRequest) == 24);

// Followed by the instance id, the hardware ids and the compatible ids (each
// id ended by a zero unit, the lists by one more, REG_MULTI_SZ's form) and
// the service (empty for a node without a driver), in the units given.
struct DeviceNodeReply {
  ReplyHeader reply;
  uint32_t instanceUnits;
  uint32_t hardwareIdUnits;
  uint32_t compatibleIdUnits;
  uint32_t serviceUnits;
};
static_assert(sizeof(DeviceNodeReply) == 40);

enum class DeviceBindTarget : uint32_t { InstanceId = 0, HardwareId };

// Binds the node with that instance id, or every present node with that
// hardware id, to a service: `textUnits` units of the id, then
// `serviceUnits` of the service. Binding any node of a Tavra to the
// package's service withdraws its class-driver interfaces and starts the
// whole device with the package's driver; a node already bound so is left
// as it is. The reply is a PnpReply once the driver started (or failed);
// kNoSuchDeviceNode when no present node matches, ERROR_INVALID_PARAMETER
// for a service the machine has no driver for.
struct BindDeviceDriverRequest {
  MessageHeader header;
  uint32_t target;  // DeviceBindTarget
  uint32_t textUnits;
  uint32_t serviceUnits;
  uint32_t reserved;
};
static_assert(sizeof(BindDeviceDriverRequest) == 32);

inline constexpr uint32_t kMaxDeviceTreeTextUnits = 1024;

}  // namespace machine
