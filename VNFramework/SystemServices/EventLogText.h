// What the package's programs write to the Windows event log: one string
// per event (category 0, event id 0) under the program's source, formatted
// into at most 255 characters, and the system's text for an error code.
#pragma once

#include <windows.h>

#include <cstdarg>

namespace VN {

inline constexpr size_t kEventTextUnits = 256;

// Formats into at most kEventTextUnits - 1 characters and reports the text
// as one event; nothing when the source can't be registered.
void ReportEventTextV(const WCHAR *source, WORD type, const WCHAR *format, va_list arguments);

// The system's message text for the error in the user's default language,
// "" when it has none.
struct SystemMessage {
  explicit SystemMessage(DWORD error);
  WCHAR text[kEventTextUnits] = {};
};

}  // namespace VN
