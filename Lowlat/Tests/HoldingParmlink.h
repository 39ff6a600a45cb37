// A client library for the driver's tests, loaded in place of the package's:
// it lists the devices a test names, connects to no broker, records every
// switch set (a bool value) and can hold one set of a parameter inside
// ZADI_SetParamValue until the test lets it go, so that a test decides when
// the driver's work-queue job finishes. The test loads the module itself
// (the driver's loads then share it) and drives it through the exports
// below, bound with GetProcAddress.
#pragma once

#include "ParmlinkApi.h"

namespace HoldingParmlink {

inline constexpr char kList[] = "HoldingParmlink_List";
inline constexpr char kHoldNext[] = "HoldingParmlink_HoldNext";
inline constexpr char kHolding[] = "HoldingParmlink_Holding";
inline constexpr char kRelease[] = "HoldingParmlink_Release";
inline constexpr char kSwitches[] = "HoldingParmlink_Switches";

// The devices ZADI_FindDevices lists from now on (at most four).
using ListFn = void (*)(const ZADI_DeviceID *devices, int count);
// Forgets what was recorded; the next set of `paramId` is held.
using HoldNextFn = void (*)(int paramId);
// 1 while a set is held.
using HoldingFn = int (*)();
// Lets the held set return; later sets are not held.
using ReleaseFn = void (*)();
// The values set for `paramId` since HoldNext (1 on, 0 off), oldest first,
// as many as fit; answers how many there are.
using SwitchesFn = int (*)(int paramId, int *values, int capacity);

}  // namespace HoldingParmlink
