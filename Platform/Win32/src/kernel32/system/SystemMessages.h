// The system's message table: the English text of each error code and
// HRESULT the platform produces, as Windows words it (ending in "\r\n";
// "%1" marks an insert). Later areas add the codes they produce.
#pragma once

#include <winnt.h>

namespace win32 {

// The text of a Win32 error code or HRESULT (an HRESULT of the Win32
// facility reads as its code's text); nullptr for a code without one.
const char16_t *SystemMessageText(DWORD code);

}  // namespace win32
