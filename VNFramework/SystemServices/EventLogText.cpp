/*
 * Formats one message and writes it to the event log, registering the source for this one report
 * only; SystemMessage fetches the system's text for an error code.
 */
#include "SystemServices/EventLogText.h"

#include <corecrt_wstdio.h>

namespace VN {

void ReportEventTextV(const WCHAR *source, WORD type, const WCHAR *format, va_list arguments) {
  WCHAR text[kEventTextUnits] = {};
  // The count leaves the last unit of the zero-filled buffer untouched, so the text stays
  // terminated even when it is cut short.
  _vsnwprintf(text, kEventTextUnits - 1, format, arguments);
  HANDLE log = RegisterEventSourceW(nullptr, source);
  if (!log) return;
  LPCWSTR strings[] = {text};
  ReportEventW(log, type, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(log);
}

SystemMessage::SystemMessage(DWORD error) {
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, kEventTextUnits, nullptr);
}

}  // namespace VN
