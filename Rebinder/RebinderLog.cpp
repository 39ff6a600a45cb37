/*
 * Sends the tool's events to VN::ReportEventTextV under kEventSource; LogLastError reads
 * GetLastError first, then logs its code and system text.
 */
#include "RebinderLog.h"

#include "SystemServices/EventLogText.h"

namespace Rebinder {

void LogEvent(WORD type, const WCHAR *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VN::ReportEventTextV(kEventSource, type, format, arguments);
  va_end(arguments);
}

void LogLastError() {
  const DWORD error = GetLastError();
  LogEvent(EVENTLOG_ERROR_TYPE, u"Error: 0x%08X - %s", error, VN::SystemMessage(error).text);
}

}  // namespace Rebinder
