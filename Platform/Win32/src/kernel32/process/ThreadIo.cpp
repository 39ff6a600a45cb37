#include "ThreadIo.h"

#include <utility>

#include <unistd.h>

#include <machine/DeviceMessages.h>

#include "Dispatcher.h"
#include "MachineLink.h"
#include "OverlappedCompletions.h"
#include "PipeOverlapped.h"

namespace win32 {

namespace {

struct IssuedIo {
  bool device = false;
  bool pipes = false;
  uint64_t generation = 0;  // the machine the device requests went to
  ~IssuedIo() { EndThreadIo(); }
};

thread_local IssuedIo issued;

// Cancels the thread's device requests on every file of the process.
void CancelDeviceRequests(DWORD thread) {
  machine::CancelDeviceIoRequest request{machine::HeaderFor<machine::CancelDeviceIoRequest>(machine::Op::CancelDeviceIo),
                                         machine::kEveryDeviceFile, 0, thread, 0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  MachineLink::Get().Call(&request, sizeof request, reply, &error);
}

}  // namespace

void NoteOverlappedIo(ThreadIo kind) {
  if (kind == ThreadIo::Pipes) {
    issued.pipes = true;
    return;
  }
  issued.device = true;
  issued.generation = MachineLink::Get().generation();
}

void EndThreadIo() {
  const DWORD self = CurrentThreadId();
  if (self == static_cast<DWORD>(getpid())) return;
  if (std::exchange(issued.pipes, false)) EndThreadPipeIo();
  // Requests made in a machine this process has since left went with it.
  if (!std::exchange(issued.device, false) || issued.generation != MachineLink::Get().generation()) return;
  OverlappedCompletions &completions = OverlappedCompletions::Get();
  if (!completions.HasPending(self)) return;
  CancelDeviceRequests(self);
  completions.WaitUntilFinished(self);
}

}  // namespace win32
