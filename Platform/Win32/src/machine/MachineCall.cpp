/*
 * Exposes the process's link to its machine to platform code. Calls either go to the MachineLink
 * singleton or go over the calling thread's own channel. MachineLinked treats a non-empty system
 * root as linked. Because systemRoot calls EnsureLinked, that check is also the first attempt to
 * link.
 */
#include <platform/MachineCall.h>

#include "MachineLink.h"
#include "PipeChannel.h"

namespace platform {

bool MachineLinked() { return !win32::MachineLink::Get().systemRoot().empty(); }

uint64_t MachineLinkGeneration() { return win32::MachineLink::Get().generation(); }

bool CallMachine(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error, int *receivedFd,
                 int passFd) {
  return win32::MachineLink::Get().Call(request, bytes, reply, error, receivedFd, passFd);
}

bool CallMachineOnThread(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error) {
  return win32::CallOnThreadChannel(request, bytes, reply, error);
}

bool CallMachineOnThreadServing(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error,
                                int wakeFd, void (*serve)(void *), void *context) {
  return win32::CallOnThreadChannelServing(request, bytes, reply, error, wakeFd, serve, context);
}

}  // namespace platform
