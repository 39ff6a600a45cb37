// A call that fails sets the thread's last error and returns FALSE.
#pragma once

#include <errhandlingapi.h>

namespace win32 {

inline BOOL Failed(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace win32
