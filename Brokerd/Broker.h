// The broker's start and exit: the command line, the single-instance mutex
// and the server's run.
#pragma once

#include <windows.h>

#include "ControlFilter.h"
#include "Utilities/Storage/StringT.h"

inline constexpr int kBrokerExitBadCommandLine = -1;
inline constexpr int kBrokerExitAlreadyServed = -2;

// The DeviceIdText of `DeviceID="<text>"` on the command line; false when
// the switch is missing, unterminated, empty, or not "DeviceID" followed by
// 64 upper-case hexadecimal digits (the text names registry keys and
// objects).
bool ParseBrokerCommandLine(const WCHAR *commandLine, VN::StringW &deviceIdText);

// 0 after the server ended; kBrokerExitAlreadyServed when another broker
// holds the instance's mutex (or it cannot be made).
int RunBroker(const VN::StringW &deviceIdText, const VN::RCPtr<IControlFilterOpener> &opener);
