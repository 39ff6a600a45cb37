// The data path of a pipe end: ReadFile, WriteFile, FlushFileBuffers and
// PeekNamedPipe move messages in the instance's shared rings
// (<machine/PipeRing.h>) without a request to the daemon; a call that has to
// wait sleeps on the direction's futex word. The daemon writes connects,
// disconnects, closes and read modes into the rings, which wakes the
// sleepers.
#pragma once

#include <winnt.h>

#include <atomic>
#include <cstdint>

namespace win32 {

// How a read or write may wait: not at all (an overlapped request's first
// try, which answers kRingWouldWait instead), or until it is done, the pipe
// changes or *cancel becomes non-zero (then ERROR_OPERATION_ABORTED).
struct RingWait {
  bool mayWait = true;
  std::atomic<uint32_t> *cancel = nullptr;
};
inline constexpr DWORD kRingWouldWait = 0xFFFFFFFEu;

// The Win32 error of the call (0: done) and the bytes it moved.
DWORD RingRead(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, DWORD *bytesRead, const RingWait &wait);
DWORD RingWrite(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, DWORD *bytesWritten, const RingWait &wait);
BOOL RingFlush(HANDLE pipe);
// PeekNamedPipe: copies without taking; never waits.
BOOL RingPeek(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalAvailable,
              LPDWORD leftThisMessage);
// Whether the end was opened with FILE_FLAG_OVERLAPPED and is in
// PIPE_NOWAIT mode (false, last error set, for a handle that is no pipe end).
bool RingModes(HANDLE pipe, bool *overlapped, bool *nowait);

}  // namespace win32
