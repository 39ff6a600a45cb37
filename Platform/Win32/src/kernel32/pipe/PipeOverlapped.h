// Overlapped requests on pipe ends opened with FILE_FLAG_OVERLAPPED. A
// request first tries at once and, when it is done, answers as a
// synchronous call does (its OVERLAPPED filled and its event set all the
// same). One that would wait returns ERROR_IO_PENDING and joins its end's
// queue for its kind (reads, writes, connects), which one thread of this
// process serves in order, as the pipe file system completes them in
// order. Completion writes the OVERLAPPED's status and count, then sets its
// event, or the pipe end's own object when it has none.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

namespace win32 {

enum class PipeIo { Read, Write, Connect };

// ReadFile, WriteFile (buffer and byte count) and ConnectNamedPipe with an
// OVERLAPPED.
BOOL StartPipeIo(HANDLE pipe, PipeIo kind, void *buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped);

// Cancels the end's pending requests: the one of `overlapped` (null: all of
// them), only those the calling thread issued when callingThreadOnly. They
// complete with ERROR_OPERATION_ABORTED unless they finish first. True when
// any was found.
bool CancelPipeIo(HANDLE pipe, LPOVERLAPPED overlapped, bool callingThreadOnly);

// A thread's end: cancels the calling thread's pending requests on every
// end and returns once each has completed.
void EndThreadPipeIo();

}  // namespace win32
