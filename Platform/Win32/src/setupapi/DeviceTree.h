// The daemon's device tree as the setup API and the device-installation
// library ask it: a present node's ids and service, and binding nodes to a
// driver's service.
#pragma once

#include <winnt.h>

#include <string>
#include <vector>

#include <machine/DeviceTreeMessages.h>

namespace win32 {

struct DeviceNodeInfo {
  std::u16string instanceId;
  std::u16string hardwareIds;    // REG_MULTI_SZ: each id ended by a null, then one more
  std::u16string compatibleIds;  // the same
  std::u16string service;        // empty: no driver
};

// 0, ERROR_NO_SUCH_DEVINST or the link's error.
DWORD DescribeDeviceNode(machine::DeviceNodeQuery query, const std::u16string &text, DeviceNodeInfo &node);
DWORD BindDeviceDriver(machine::DeviceBindTarget target, const std::u16string &id, const std::u16string &service);

// A REG_MULTI_SZ's texts.
std::vector<std::u16string> MultiTexts(const std::u16string &multi);

}  // namespace win32
