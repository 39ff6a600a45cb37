// Overlapped device requests of this process that the daemon has accepted
// but not yet completed. One thread sleeps on the heap's completion count;
// when a request's block says it is done, the output is copied to the
// caller's buffer and the OVERLAPPED filled before its event is set, as the
// I/O manager does on Windows.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

#include <mutex>
#include <thread>
#include <vector>

#include <machine/Arena.h>
#include <machine/SharedHeap.h>

namespace win32 {

class OverlappedCompletions {
 public:
  struct Pending {
    machine::IoBlock *block;
    LPOVERLAPPED overlapped;
    void *output;
    DWORD outputLength;
    machine::DispatcherSlot *fileEvent;  // set when the OVERLAPPED has no event
  };

  static OverlappedCompletions &Get();

  // Before the request goes out, so that its completion cannot be missed.
  void Add(const Pending &pending);
  // The daemon refused the request: it will never complete.
  void Remove(machine::IoBlock *block);
  // Finishes the request at once when it has completed already; true then.
  bool FinishIfDone(machine::IoBlock *block);

 private:
  void Run();
  bool Claim(machine::IoBlock *block, Pending &claimed);
  static void Finish(const Pending &pending);

  std::mutex lock_;
  std::vector<Pending> pending_;
  bool running_ = false;
};

}  // namespace win32
