// Platform-private: the machine link of libWin32.so for libUi.so, whose
// windows cross processes through the daemon. Requests and replies are the
// control protocol's (machine/Protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <win32/export.h>

namespace platform {

// Whether this process is part of a machine (links it at first use, quietly).
WINBASEAPI bool MachineLinked();
// Changes whenever the process links to a machine (again): what belongs to
// one machine (the window inbox) is made anew.
WINBASEAPI uint64_t MachineLinkGeneration();
// A request on the process's channel; false (last error set) without a
// machine, else *error is the daemon's answer. A descriptor that comes with
// the reply goes to *receivedFd when given; passFd goes with the request
// when given.
WINBASEAPI bool CallMachine(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error,
                            int *receivedFd = nullptr, int passFd = -1);
// A request on the calling thread's own channel, which the daemon may
// answer much later without holding up the process's other threads.
WINBASEAPI bool CallMachineOnThread(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error);
// The same, and whenever wakeFd (an eventfd) becomes readable while the
// answer is awaited, serve(context) runs on the calling thread: a thread
// waiting for another process answers what is sent to its own windows.
WINBASEAPI bool CallMachineOnThreadServing(const void *request, size_t bytes, std::vector<uint8_t> &reply,
                                           uint32_t *error, int wakeFd, void (*serve)(void *), void *context);

}  // namespace platform
