/*
 * Keeps one last-error value per thread, starting at 0.
 */
#include <errhandlingapi.h>

namespace {
thread_local DWORD lastError = 0;
}

extern "C" {
DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }
}
