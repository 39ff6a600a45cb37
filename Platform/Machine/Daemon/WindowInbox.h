// The daemon's end of a process's window inbox: a memory file that the
// process maps, into which the daemon writes what the process's windows
// must run (sent messages, show commands, injected input) and wakes the
// process's inbox thread with a futex. Only the loop thread writes.
#pragma once

#include <cstdint>

#include <machine/WindowMessages.h>

namespace machine {

class WindowInbox {
 public:
  WindowInbox() = default;
  ~WindowInbox();
  WindowInbox(const WindowInbox &) = delete;
  WindowInbox &operator=(const WindowInbox &) = delete;

  // Makes the memory file on first use; a descriptor of it for the owner
  // (the caller closes it), -1 on failure.
  int Share();
  // Writes one record and its bytes; false when the ring has no room (the
  // owner stopped reading) or the inbox was never made.
  bool Write(WindowInboxRecord record, const void *data);

 private:
  int fd_ = -1;
  void *base_ = nullptr;
  uint64_t written_ = 0;  // ours; the owner's copy in the header is not trusted
};

}  // namespace machine
