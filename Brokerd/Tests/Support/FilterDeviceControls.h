// The test control filter as a kernel module (FilterDevice): its interface
// and the requests through which a test scripts it from another process.
// The broker opens the same interface and speaks the KS requests to it.
#pragma once

#include <cstdint>

#include "ControlFilterScript.h"

namespace BrokerTesting {

// {3b8e6c1d-92a4-4f07-b5d1-6a2c90e4f713}
inline constexpr GUID kFilterDeviceCategory = {
    0x3b8e6c1d, 0x92a4, 0x4f07, {0xb5, 0xd1, 0x6a, 0x2c, 0x90, 0xe4, 0xf7, 0x13}};
inline constexpr const char16_t *kFilterDeviceReference = u"TavraControl";

// CTL_CODE(FILE_DEVICE_UNKNOWN, 0x900 + n, METHOD_BUFFERED, FILE_ANY_ACCESS).
constexpr ULONG FilterScriptControl(ULONG n) { return (0x22u << 16) | ((0x900u + n) << 2); }

// FilterState out / in.
inline constexpr ULONG kScriptGetState = FilterScriptControl(0);
inline constexpr ULONG kScriptSetState = FilterScriptControl(1);
// FilterWriteLog out; the log is emptied by kScriptClearWrites only.
inline constexpr ULONG kScriptGetWrites = FilterScriptControl(2);
inline constexpr ULONG kScriptClearWrites = FilterScriptControl(3);
inline constexpr ULONG kScriptSignalSettings = FilterScriptControl(4);
inline constexpr ULONG kScriptSignalRequest = FilterScriptControl(5);
// ULONG in: 0 off, else on.
inline constexpr ULONG kScriptSetAutoSignal = FilterScriptControl(6);
// FilterCounters out.
inline constexpr ULONG kScriptGetCounters = FilterScriptControl(7);

inline constexpr ULONG kFilterWriteLogSize = 64;

struct FilterWriteLog {
  ULONG count;
  FilterWrite writes[kFilterWriteLogSize];
};

struct FilterCounters {
  LONG enabledEvents;
  LONG refusedEnables;
  LONG flagAReads;
};

}  // namespace BrokerTesting
