// What a thread's end does to the overlapped I/O it issued. As the I/O
// manager does before a Windows thread's object is signalled, the requests
// it issued that are still pending, on device files and on pipes, are
// cancelled (as its own CancelIo would), and the end waits until they have
// completed: their OVERLAPPED filled, their events set. Other threads'
// requests on the same handles stay pending.
//
// CreateThread's end calls EndThreadIo before it signals the thread; any
// other thread (one a library starts) runs it from a thread-local
// destructor. The first thread ends with its process, whose rundown closes
// every handle and so cancels everything.
#pragma once

namespace win32 {

enum class ThreadIo { Device, Pipes };

// The calling thread has made an overlapped request of that kind pend.
void NoteOverlappedIo(ThreadIo kind);
void EndThreadIo();

}  // namespace win32
