// The daemon's side of the dispatcher-object arena: it creates the shared
// memory file, hands out slots and publishes the clock page.
#pragma once

#include <cstdint>
#include <vector>

#include <machine/Arena.h>
#include <machine/Messages.h>

namespace machine {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  bool Create();
  int fd() const { return fd_; }

  // Returns kArenaSlots when the arena is full.
  uint32_t Allocate(ObjectType type, uint32_t word, uint32_t flags);
  void Free(uint32_t slot);
  DispatcherSlot *Slot(uint32_t slot) const { return SlotAt(base_, slot); }

  ClockPage &Clock() const { return static_cast<ArenaHeader *>(base_)->clock; }

  // Sets the word and wakes every waiter.
  void Signal(uint32_t slot, uint32_t word);
  // Takes back the waiter counts that the dead process's sleeping threads
  // left raised and frees their wait records; before its handles close, so
  // that no slot is reused meanwhile.
  void RepairWaits(uint32_t processId);

 private:
  int fd_ = -1;
  void *base_ = nullptr;
  std::vector<uint32_t> free_;
};

}  // namespace machine
