// The calling thread's own connection to the daemon for pipe I/O. A request
// on it may be answered much later (a read waiting for data), which blocks
// only this thread; the process's shared channel stays free.
#pragma once

#include <winnt.h>

#include <cstdint>
#include <vector>

namespace win32 {

// Sends one request and waits for its answer, at most timeoutMs (INFINITE
// for no limit); on time-out the request is cancelled and answers
// ERROR_SEM_TIMEOUT. False (last error set) when there is no machine or the
// daemon is gone; *error is the daemon's answer otherwise.
// A readable cancelFd (an eventfd) cancels the request the same way, which
// then answers ERROR_OPERATION_ABORTED.
bool CallOnThreadChannel(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error,
                         DWORD timeoutMs = 0xFFFFFFFF /* INFINITE */, int cancelFd = -1);

// Sends one request and waits for its answer without a limit; whenever
// wakeFd (an eventfd) becomes readable meanwhile it is drained and
// serve(context) runs, which may make calls of its own on this channel
// (their answers and this one's may come in either order).
bool CallOnThreadChannelServing(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error,
                                int wakeFd, void (*serve)(void *), void *context);

}  // namespace win32
