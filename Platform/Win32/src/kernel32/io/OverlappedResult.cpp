#include "OverlappedResult.h"

#include <synchapi.h>
#include <ntstatus.h>

#include "Dispatcher.h"
#include "MachineLink.h"

namespace win32 {

HANDLE OverlappedEvent(const OVERLAPPED *overlapped) {
  return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR{1});
}

void BeginOverlapped(LPOVERLAPPED overlapped, machine::DispatcherSlot *fileEvent) {
  overlapped->Internal = static_cast<ULONG_PTR>(STATUS_PENDING);
  overlapped->InternalHigh = 0;
  if (HANDLE event = OverlappedEvent(overlapped))
    ResetEvent(event);
  else
    fileEvent->word.store(0);
}

void CompleteOverlapped(LPOVERLAPPED overlapped, NTSTATUS status, ULONG_PTR information,
                        machine::DispatcherSlot *fileEvent, bool signal) {
  HANDLE event = OverlappedEvent(overlapped);
  overlapped->InternalHigh = information;
  __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(static_cast<uint32_t>(status)), __ATOMIC_RELEASE);
  if (!signal) return;
  // Held linked while it signals, so that a process leaving its machine
  // (a test's detach) waits for the signal or comes first and skips it.
  MachineLink &link = MachineLink::Get();
  link.WhileLinkedTo(link.generation(), [&] {
    if (event != nullptr)
      SetEvent(event);
    else
      Signal(fileEvent, machine::kSignalled);
  });
}

}  // namespace win32
