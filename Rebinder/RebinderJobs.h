// The rebinding tool's jobs and their exit codes (0 or -1), reported in the
// event log under "Rebinder":
// - ReplaceDriver: the present audio interface whose device's first
//   hardware id names the vendor and product ids is bound to the INF's
//   driver (LRebinder); none: -1 without an event.
// - UpdateDriver: an interface without a driver, listed under the driver
//   key's "DriverNotBoundCandidates" (32-bit view, value name = the
//   hardware id in upper case), is bound to the INF's driver and its value
//   deleted: 0; the update failing: -1, the value stays; an id not listed:
//   0, nothing done. Updates run one at a time (the mutex
//   kUpdateGuardName, waited for): a second run reads the list after the
//   first one's deletion, so a device the first bound is not listed for it.
// - ReenumeratePhantomDevices: before Windows 7 the root node is located
//   with phantoms and re-enumerated synchronously; later nothing. 0 or -1.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string>
#include <optional>
#include <string_view>

#include "Rebinder.h"
#include "SystemServices/UsbIds.h"

namespace Rebinder {

inline constexpr WCHAR kUpdateGuardName[] = u"Global\\TavraRebinderUpdate";

// The text after the program's name: parses it and runs its job.
int RebinderMain(std::u16string_view commandLine);

int ReplaceDriver(uint32_t vendorId, uint32_t productId, const std::u16string &infPath);
int FindAndReplaceDevice(LRebinder &rebinder, HDEVINFO set);
int UpdateDriver(const std::u16string &hardwareId, const std::u16string &infPath);
int ReenumeratePhantomDevices();

// The USB ids a hardware id names; none when it lacks "VID_" or "PID_" (a
// device of another bus), so that it matches no command line's ids.
std::optional<VN::UsbIds> ParseVidPid(std::u16string_view hardwareId);
// GetVersionExW's major version above 5, remembered after the first query
// that succeeded; false while it fails.
bool IsVistaOrLater();

}  // namespace Rebinder
