// How a request on an OVERLAPPED starts and ends, for every kind of file: the
// status is pending and the event reset at the start; at the end the count,
// then the status, then the event. The event (the OVERLAPPED's, or the file's
// own when it names none) is read before the status is stored: once the
// caller sees the status, the OVERLAPPED may be gone.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

#include <machine/Arena.h>

namespace win32 {

// The low bit of hEvent only keeps a completion port from being told.
HANDLE OverlappedEvent(const OVERLAPPED *overlapped);
void BeginOverlapped(LPOVERLAPPED overlapped, machine::DispatcherSlot *fileEvent);
// `signal` false: a failure found at once, which the caller hears of from
// the call itself, sets no event.
void CompleteOverlapped(LPOVERLAPPED overlapped, NTSTATUS status, ULONG_PTR information,
                        machine::DispatcherSlot *fileEvent, bool signal = true);

}  // namespace win32
