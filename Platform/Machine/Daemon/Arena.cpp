/*
 * Owns one shared memory file holding a header and a table of dispatcher slots. Create sizes and
 * maps the file and fills the header. Allocate and Free hand out slots from a free list kept only
 * in this process, Signal publishes a slot's word and wakes its futex waiters, and RepairWaits
 * undoes the waiter counts left by a process's wait records.
 */
#include "Arena.h"

#include <algorithm>
#include <ctime>

#include <sys/mman.h>
#include <unistd.h>

#include <machine/Futex.h>

namespace machine {

Arena::~Arena() {
  if (base_) munmap(base_, kArenaBytes);
  if (fd_ >= 0) close(fd_);
}

bool Arena::Create() {
  fd_ = memfd_create("machine-arena", MFD_CLOEXEC);
  if (fd_ < 0 || ftruncate(fd_, kArenaBytes) != 0) return false;
  base_ = mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (base_ == MAP_FAILED) {
    base_ = nullptr;
    return false;
  }
  auto *header = static_cast<ArenaHeader *>(base_);
  header->magic = kArenaMagic;
  header->version = kArenaVersion;
  header->slotCount = kArenaSlots;
  header->slotBytes = sizeof(DispatcherSlot);
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  header->clock.mode = 0;
  header->clock.qpcFrequency = 10000000;
  header->clock.bootMonotonicNs = MonotonicNowNs();
  header->clock.bootRealtimeNs = int64_t{real.tv_sec} * 1000000000 + real.tv_nsec;
  // Slot 0 stays unused so that a zero slot never names an object.
  for (uint32_t slot = kArenaSlots - 1; slot > 0; --slot) free_.push_back(slot);
  return true;
}

uint32_t Arena::Allocate(ObjectType type, uint32_t word, uint32_t flags) {
  // A full table returns kArenaSlots, one past the last slot, as the failure value.
  if (free_.empty()) return kArenaSlots;
  uint32_t slot = free_.back();
  free_.pop_back();
  DispatcherSlot *s = Slot(slot);
  s->value.store(0);
  s->kernelSetAt.store(0);
  s->flags.store(flags);
  s->type.store(static_cast<uint32_t>(type));
  s->word.store(word);
  return slot;
}

void Arena::Free(uint32_t slot) {
  Slot(slot)->type.store(static_cast<uint32_t>(ObjectType::None));
  free_.push_back(slot);
}

void Arena::RepairWaits(uint32_t processId) {
  for (uint32_t index = 0; index < kWaitRecords; ++index) {
    WaitRecord *record = WaitRecordAt(base_, index);
    if (record->processId.load() != processId) continue;
    // The count is capped at kMaxWaitSlots, so the loop stays within the slots array.
    uint32_t count = std::min(record->count.load(), kMaxWaitSlots);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t slot = record->slots[i].load();
      if (slot == 0 || slot >= kArenaSlots) continue;
      std::atomic<uint32_t> &waiters = Slot(slot)->waiters;
      // The decrement uses compare-exchange and stops at zero, so a count that is already zero is
      // never wrapped.
      for (uint32_t seen = waiters.load(); seen != 0 && !waiters.compare_exchange_weak(seen, seen - 1);) {
      }
    }
    record->count.store(0);
    record->processId.store(0);
  }
}

void Arena::Signal(uint32_t slot, uint32_t word) {
  DispatcherSlot *s = Slot(slot);
  s->word.store(word);
  // The futex wake is skipped when no waiter is counted.
  if (s->waiters.load() != 0) FutexWakeAll(&s->word);
}

}  // namespace machine
