// The rebinding tool's jobs and their exit codes (0 or -1), reported in the
// event log under "Rebinder":
// - ReplaceDriver: the present audio interface whose device's first
//   hardware id names the vendor and product ids is bound to the INF's
//   driver (LRebinder); none: -1 without an event.
// - UpdateDriver: an interface without a driver, listed under the driver
//   key's "DriverNotBoundCandidates" (32-bit view, value name = the
//   hardware id in upper case), is bound to the INF's driver and its value
//   deleted: 0; the update failing: -1, the value stays; an id not listed:
//   0, nothing done.
// - ReenumeratePhantomDevices: before Windows 7 the root node is located
//   with phantoms and re-enumerated synchronously; later nothing. 0 or -1.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string>
#include <string_view>

#include "Rebinder.h"
#include "SystemServices/UsbIds.h"

namespace Rebinder {

// The text after the program's name: parses it and runs its job.
int RebinderMain(std::u16string_view commandLine);

int ReplaceDriver(uint32_t vendorId, uint32_t productId, const std::u16string &infPath);
int FindAndReplaceDevice(LRebinder &rebinder, HDEVINFO set);
int UpdateDriver(const std::u16string &hardwareId, const std::u16string &infPath);
int ReenumeratePhantomDevices();

inline VN::UsbIds ParseVidPid(std::u16string_view hardwareId) { return VN::ParseUsbIds(hardwareId); }
// GetVersionExW's major version above 5, remembered after the first query
// that succeeded; false while it fails.
bool IsVistaOrLater();

}  // namespace Rebinder
