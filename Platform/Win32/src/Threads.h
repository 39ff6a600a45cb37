// The threads this process started with CreateThread, by handle.
#pragma once

#include <winnt.h>

namespace win32 {

inline const HANDLE kCurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline const HANDLE kCurrentThreadHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

void ForgetThreadHandle(HANDLE thread);

}  // namespace win32
