// The rebinding tool's reports: events under the source "Rebinder", of type
// EVENTLOG_ERROR_TYPE or EVENTLOG_INFORMATION_TYPE, one string of at most
// 255 characters. A text that holds a path or a system message is an
// argument of "%s", never the format.
#pragma once

#include <windows.h>

namespace Rebinder {

inline constexpr WCHAR kEventSource[] = u"Rebinder";

void LogEvent(WORD type, const WCHAR *format, ...);
// "Error: 0x%08X - %s" with GetLastError and its system text, as an error.
void LogLastError();

}  // namespace Rebinder
