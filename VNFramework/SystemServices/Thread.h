// An owned Win32 thread, created suspended so that its owner can set its
// priority before it runs. Destroying the wrapper closes the handle; it
// neither stops nor waits for the thread.
#pragma once

#include <windows.h>

namespace VN {

class Thread {
 public:
  Thread(LPTHREAD_START_ROUTINE start, void *parameter);
  virtual ~Thread();
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;

  // The previous suspend count; all ones when there is no thread.
  unsigned Resume();
  // 259 while the thread runs; 0 when the query fails.
  unsigned GetExitCode() const;
  bool IsFinished() const;
  bool SetPriorityBoost(bool enable);
  bool SetPriority(int priority);
  bool Wait(unsigned milliseconds) const;
  HANDLE GetHandle() const;
  DWORD GetId() const;

 private:
  struct Core;
  Core *m_core;
};

}  // namespace VN
