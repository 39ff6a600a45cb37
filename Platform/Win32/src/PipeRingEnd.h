// The data path of a pipe end: ReadFile, WriteFile and FlushFileBuffers move
// messages in the instance's shared rings (<machine/PipeRing.h>) without a
// request to the daemon; a call that has to wait sleeps on the direction's
// futex word. The daemon writes connects, disconnects, closes and read modes
// into the rings, which wakes the sleepers.
#pragma once

#include <winnt.h>

namespace win32 {

BOOL RingRead(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL RingWrite(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten);
BOOL RingFlush(HANDLE pipe);

}  // namespace win32
