// Whether a process is a 32-bit program on the 64-bit system.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64Process);
}
