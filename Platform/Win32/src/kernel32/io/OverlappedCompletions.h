// Overlapped device requests of this process that the daemon has accepted
// but not yet completed. One thread sleeps on the heap's completion count;
// when a request's block says it is done, the output is copied to the
// caller's buffer and the OVERLAPPED filled before its event is set, as the
// I/O manager does on Windows.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

#include <condition_variable>
#include <mutex>
#include <set>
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
    DWORD issuer;                        // the thread that made the request
    // The daemon's answer has reached the caller. Until then the request is
    // the caller's to finish: one the driver completed inside its dispatch
    // routine returns its result from the call, as on Windows, even when
    // the completion is seen here before the answer arrives.
    bool answered = false;
  };

  static OverlappedCompletions &Get();

  // Before the request goes out, so that its completion cannot be missed.
  void Add(const Pending &pending);
  // The daemon refused the request: it will never complete.
  void Remove(machine::IoBlock *block);
  // The daemon's answer came: finishes the request at once when it has
  // completed already (true); else leaves it to the completion thread.
  bool FinishIfDone(machine::IoBlock *block);
  // Whether `issuer` has requests here that are not finished yet.
  bool HasPending(DWORD issuer);
  // Returns once every request `issuer` made is finished (its OVERLAPPED
  // filled and its event set).
  void WaitUntilFinished(DWORD issuer);

 private:
  void Run();
  bool Claim(machine::IoBlock *block, Pending &claimed);
  // Finishes requests taken out of the list, then lets their issuers'
  // waits see them done.
  void FinishTaken(const std::vector<Pending> &taken);
  static void Finish(const Pending &pending);

  std::mutex lock_;
  std::condition_variable finished_;
  std::vector<Pending> pending_;
  std::multiset<DWORD> finishing_;  // issuers of requests taken out and not yet finished
  bool running_ = false;
};

}  // namespace win32
