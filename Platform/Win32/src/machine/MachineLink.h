// The process's link to its machine: the channel to the daemon, the mapped
// dispatcher arena, and the cache of what each of the process's handles
// names. Programs the machine starts are linked at first use over fd 3;
// tests join with TavraAttachMachine.
#pragma once

#include <winnt.h>

#include <array>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <machine/Arena.h>
#include <machine/Channel.h>
#include <machine/Messages.h>

namespace win32 {

struct HandleTarget {
  machine::ObjectType type = machine::ObjectType::None;
  machine::DispatcherSlot *slot = nullptr;
  uint32_t access = 0;  // granted, generic rights mapped
};

// Every right: what the pseudo handles carry.
inline constexpr uint32_t kPseudoHandleAccess = 0x001FFFFF;

class MachineLink {
 public:
  static MachineLink &Get();

  bool Attach(const char *systemRoot);
  void Detach();

  // Sends a request; false (with the last error set) when there is no
  // machine or the daemon is gone. *replyError is the daemon's answer.
  // A descriptor that comes with the reply goes to *receivedFd when given;
  // passFd goes with the request when given.
  bool Call(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *replyError,
            int *receivedFd = nullptr, int passFd = -1);

  // What the handle names, asking the daemon for handles this process has
  // not seen yet (inherited ones); the pseudo handles of the current process
  // and thread name those. Sets ERROR_INVALID_HANDLE on failure.
  bool Resolve(HANDLE handle, machine::ObjectType expected, HandleTarget &target);
  // Resolve, then ERROR_ACCESS_DENIED unless the handle was granted every
  // one of `rights`.
  bool ResolveFor(HANDLE handle, machine::ObjectType expected, uint32_t rights, HandleTarget &target);
  void Remember(HANDLE handle, machine::ObjectType type, uint32_t slot, uint32_t access);
  void Forget(HANDLE handle);

  machine::DispatcherSlot *Slot(uint32_t slot) const { return machine::SlotAt(arena_, slot); }
  uint32_t SlotIndex(const machine::DispatcherSlot *slot) const {
    return static_cast<uint32_t>(slot - machine::SlotAt(arena_, 0));
  }
  machine::WaitRecord *WaitRecordAt(uint32_t index) const { return machine::WaitRecordAt(arena_, index); }
  machine::DispatcherSlot *processSlot();
  const std::u16string &commandLine();
  // The machine's system root folder (drive_c lives under it); empty when
  // the process is not part of a machine.
  std::string systemRoot();
  const machine::ClockPage *clockPage();
  // Changes whenever the process links to a machine (again): state that
  // belongs to one machine, such as the shared heap, is made anew.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  // Runs `use` only while the process is still linked as in `generation`,
  // holding the link so that no Detach unmaps the arena meanwhile: for what
  // a thread ending gives back to the arena, unordered with other threads.
  template <typename Use>
  void WhileLinkedTo(uint64_t generation, Use &&use) {
    std::shared_lock<std::shared_mutex> shared(lock_);
    if (generation == generation_.load(std::memory_order_acquire) && arena_ != nullptr) use();
  }

 private:
  bool Link(int fd, machine::PeerKind kind);
  bool EnsureLinked();
  void Unlink();
  bool ResolvePseudo(HANDLE handle, machine::ObjectType expected, HandleTarget &target);

  // Handles are small multiples of 4; what the first ones name is kept in a
  // lock-free table (access << 32 | type << 16 | slot, 0 empty), so that
  // signals and waits take no lock. Larger handle values are asked of the daemon each time.
  static constexpr size_t kCachedHandles = 4096;
  std::atomic<uint64_t> *CacheEntry(HANDLE handle);
  // Another process closed or added a handle of this one (DuplicateHandle):
  // its process slot's serial moved, and no cached value is trusted.
  void DropCacheIfChangedElsewhere();
  std::atomic<uint32_t> handleSerial_{0};

  std::shared_mutex lock_;
  std::atomic<bool> linked_{false};
  std::atomic<uint64_t> generation_{0};
  std::array<std::atomic<uint64_t>, kCachedHandles> cache_{};
  std::unique_ptr<machine::Channel> channel_;
  void *arena_ = nullptr;
  uint32_t processSlot_ = 0;
  std::u16string commandLine_;
  std::string systemRoot_;
  bool triedInherited_ = false;
};

// A one-line trace for calls the platform does not implement or refuses.
void Trace(const char *function, const char *what);
// A call or case the platform does not implement: the trace line, then
// ERROR_CALL_NOT_IMPLEMENTED as the last error with FALSE (NotImplemented) or
// as the result of a call that returns its error (NotImplementedError).
BOOL NotImplemented(const char *function, const char *what);
DWORD NotImplementedError(const char *function, const char *what);

}  // namespace win32
