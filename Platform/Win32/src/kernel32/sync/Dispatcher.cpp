#include "Dispatcher.h"

#include <synchapi.h>

#include <algorithm>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <machine/Futex.h>

#include "TsanAnnotations.h"

namespace win32 {

using namespace machine;

namespace {

void Abandon(std::vector<DispatcherSlot *> &owned);

// The mutexes a thread owns, abandoned when the thread ends: through
// CreateThread's end, or this destructor for any other thread (one a
// library starts, or the first thread when it ends before the process).
// Entries of a machine this process has since left are skipped.
struct OwnedMutexes {
  std::vector<DispatcherSlot *> slots;
  uint64_t generation = 0;
  ~OwnedMutexes() { Abandon(slots); }
};

thread_local OwnedMutexes ownedMutexes;

// The calling thread's wait record in its machine's arena: claimed at its
// first sleep, given back when the thread ends (the daemon takes back the
// records of a process that dies).
struct WaitRecordClaim {
  WaitRecord *record = nullptr;
  uint64_t generation = 0;
  ~WaitRecordClaim() {
    if (record == nullptr) return;
    MachineLink::Get().WhileLinkedTo(generation, [this] {
      record->count.store(0);
      record->processId.store(0);
    });
  }
};

thread_local WaitRecordClaim waitRecord;

// Null when every record is taken: that wait goes unrecorded.
WaitRecord *ClaimWaitRecord() {
  MachineLink &link = MachineLink::Get();
  uint64_t generation = link.generation();
  if (waitRecord.record != nullptr && waitRecord.generation == generation) return waitRecord.record;
  waitRecord = {nullptr, generation};
  const auto self = static_cast<uint32_t>(getpid());
  for (uint32_t index = 0; index < kWaitRecords; ++index) {
    WaitRecord *record = link.WaitRecordAt(index);
    uint32_t free = 0;
    if (record->processId.load() != 0 || !record->processId.compare_exchange_strong(free, self)) continue;
    record->count.store(0);
    return waitRecord.record = record;
  }
  return nullptr;
}

// Counts the thread a waiter of each slot, and records each slot once it is
// counted; Unregister lowers the record before each count.
void RegisterWaiter(const HandleTarget *targets, DWORD count, WaitRecord *record) {
  for (DWORD i = 0; i < count; ++i) {
    targets[i].slot->waiters.fetch_add(1);
    if (record == nullptr) continue;
    record->slots[i].store(MachineLink::Get().SlotIndex(targets[i].slot));
    record->count.store(i + 1);
  }
}

void UnregisterWaiter(const HandleTarget *targets, DWORD count, WaitRecord *record) {
  for (DWORD i = count; i-- > 0;) {
    if (record != nullptr) record->count.store(i);
    targets[i].slot->waiters.fetch_sub(1);
  }
}

struct Attempt {
  WaitResult result;  // Acquired, Abandoned, or TimedOut for "not yet"
  uint32_t observed;  // the word to sleep on when not acquired
};

Attempt TryEvent(DispatcherSlot *slot) {
  uint32_t word = slot->word.load();
  if (word != kSignalled) return {WaitResult::TimedOut, word};
  if (slot->flags.load() & kManualReset) return {WaitResult::Acquired, word};
  if (slot->word.compare_exchange_strong(word, 0)) return {WaitResult::Acquired, word};
  return {WaitResult::TimedOut, word};
}

Attempt TryMutex(DispatcherSlot *slot, uint32_t self) {
  uint32_t word = slot->word.load();
  if (word == self) {
    slot->value.fetch_add(1);
    return {WaitResult::Acquired, word};
  }
  if ((word == 0 || word == kMutexAbandoned) && slot->word.compare_exchange_strong(word, self)) {
    slot->value.store(1);
    NoteMutexOwned(slot);
    return {word == kMutexAbandoned ? WaitResult::Abandoned : WaitResult::Acquired, self};
  }
  return {WaitResult::TimedOut, word};
}

Attempt TrySemaphore(DispatcherSlot *slot) {
  uint32_t count = slot->word.load();
  while (count != 0)
    if (slot->word.compare_exchange_weak(count, count - 1)) return {WaitResult::Acquired, count};
  return {WaitResult::TimedOut, 0};
}

Attempt TryAcquire(const HandleTarget &target, uint32_t self) {
  switch (target.type) {
    case ObjectType::Event:
      return TryEvent(target.slot);
    case ObjectType::Mutex:
      return TryMutex(target.slot, self);
    case ObjectType::Semaphore:
      return TrySemaphore(target.slot);
    default: {
      uint32_t word = target.slot->word.load();
      return {word == kSignalled ? WaitResult::Acquired : WaitResult::TimedOut, word};
    }
  }
}

}  // namespace

DWORD CurrentThreadId() {
  static thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

void Signal(DispatcherSlot *slot, uint32_t word) {
  TSAN_HAPPENS_BEFORE(slot);
  slot->word.store(word);
  if (slot->waiters.load() != 0) FutexWakeAll(&slot->word);
}

namespace {

// One look at the objects: done (with the outcome), look again at once (a
// race was lost), or sleep until one of the words differs from `expected`.
enum class Pass { Done, Again, Sleep };

// The wait loop both kinds of wait share: a pass, then (once) counting the
// thread a waiter, then sleeping on the words until the deadline.
template <typename OnePass>
WaitOutcome WaitLoop(const HandleTarget *targets, DWORD count, DWORD milliseconds, OnePass pass) {
  const int64_t deadline = milliseconds == INFINITE ? -1 : MonotonicNowNs() + int64_t{milliseconds} * 1000000;
  std::atomic<uint32_t> *words[MAXIMUM_WAIT_OBJECTS];
  uint32_t expected[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) words[i] = &targets[i].slot->word;
  bool registered = false;
  WaitRecord *record = nullptr;
  WaitOutcome outcome{WaitResult::TimedOut, 0};
  for (;;) {
    Pass result = pass(expected, outcome);
    if (result == Pass::Done) break;
    if (result == Pass::Again) continue;
    if (milliseconds == 0) break;
    // Waiters are counted before the words are checked again so that a
    // signaller either sees the count or the waiter sees the new word.
    if (!registered) {
      record = ClaimWaitRecord();
      RegisterWaiter(targets, count, record);
      registered = true;
      continue;
    }
    machine::WaitOutcome slept = FutexWaitAny(words, expected, count, deadline);
    if (slept == machine::WaitOutcome::TimedOut) break;
    if (slept == machine::WaitOutcome::Failed) {
      outcome = {WaitResult::Failed, 0};
      break;
    }
  }
  if (registered) UnregisterWaiter(targets, count, record);
  return outcome;
}

// Whether the object would satisfy a wait now; `observed` is its word.
bool Available(const HandleTarget &target, uint32_t self, uint32_t &observed) {
  observed = target.slot->word.load();
  switch (target.type) {
    case ObjectType::Mutex:
      return observed == 0 || observed == kMutexAbandoned || observed == self;
    case ObjectType::Semaphore:
      return observed != 0;
    default:
      return observed == kSignalled;
  }
}

// Gives back what a wait for all took before another of its objects was
// taken from under it.
void GiveBack(const HandleTarget &target, const Attempt &taken) {
  DispatcherSlot *slot = target.slot;
  switch (target.type) {
    case ObjectType::Event:
      if (!(slot->flags.load() & kManualReset)) Signal(slot, kSignalled);
      break;
    case ObjectType::Mutex:
      if (slot->value.fetch_sub(1) != 1) break;
      NoteMutexReleased(slot);
      Signal(slot, taken.result == WaitResult::Abandoned ? kMutexAbandoned : 0);
      break;
    case ObjectType::Semaphore:
      TSAN_HAPPENS_BEFORE(slot);
      slot->word.fetch_add(1);
      if (slot->waiters.load() != 0) FutexWakeAll(&slot->word);
      break;
    default:
      break;
  }
}

}  // namespace

WaitOutcome WaitAny(const HandleTarget *targets, DWORD count, DWORD milliseconds) {
  const uint32_t self = CurrentThreadId();
  return WaitLoop(targets, count, milliseconds, [&](uint32_t *expected, WaitOutcome &outcome) {
    bool raced = false;
    for (DWORD i = 0; i < count; ++i) {
      Attempt attempt = TryAcquire(targets[i], self);
      if (attempt.result != WaitResult::TimedOut) {
        TSAN_HAPPENS_AFTER(targets[i].slot);
        outcome = {attempt.result, i};
        return Pass::Done;
      }
      // An auto-reset event or mutex seen signalled but taken by another
      // waiter: look again before sleeping.
      raced |= attempt.observed == kSignalled && targets[i].type == ObjectType::Event;
      expected[i] = attempt.observed;
    }
    return raced ? Pass::Again : Pass::Sleep;
  });
}

// Takes all the objects once every one is available, in index order; one
// taken from under it meanwhile makes it give back what it took and look
// again. The lowest abandoned mutex, if any, names the result.
WaitOutcome WaitAll(const HandleTarget *targets, DWORD count, DWORD milliseconds) {
  const uint32_t self = CurrentThreadId();
  return WaitLoop(targets, count, milliseconds, [&](uint32_t *expected, WaitOutcome &outcome) {
    bool all = true;
    for (DWORD i = 0; i < count; ++i) all &= Available(targets[i], self, expected[i]);
    if (!all) return Pass::Sleep;
    Attempt taken[MAXIMUM_WAIT_OBJECTS];
    DWORD got = 0;
    while (got < count && (taken[got] = TryAcquire(targets[got], self)).result != WaitResult::TimedOut) ++got;
    if (got < count) {
      while (got-- > 0) GiveBack(targets[got], taken[got]);
      return Pass::Again;
    }
    outcome = {WaitResult::Acquired, 0};
    for (DWORD i = count; i-- > 0;) {
      TSAN_HAPPENS_AFTER(targets[i].slot);
      if (taken[i].result == WaitResult::Abandoned) outcome = {WaitResult::Abandoned, i};
    }
    return Pass::Done;
  });
}

namespace {

// Touches a slot only while this thread still owns it: the daemon keeps the
// slot of an owned mutex taken even after its last handle closed, and may
// reuse it once the word no longer names this thread.
void Abandon(std::vector<DispatcherSlot *> &owned) {
  if (owned.empty()) return;
  MachineLink::Get().WhileLinkedTo(ownedMutexes.generation, [&owned] {
    const uint32_t self = CurrentThreadId();
    for (DispatcherSlot *slot : owned) {
      uint32_t owner = self;
      if (slot->word.load() != owner) continue;
      slot->value.store(0);
      TSAN_HAPPENS_BEFORE(slot);
      if (slot->word.compare_exchange_strong(owner, kMutexAbandoned) && slot->waiters.load() != 0)
        FutexWakeAll(&slot->word);
    }
  });
  owned.clear();
}

}  // namespace

void NoteMutexOwned(DispatcherSlot *slot) {
  uint64_t generation = MachineLink::Get().generation();
  if (ownedMutexes.generation != generation) ownedMutexes.slots.clear();
  ownedMutexes.generation = generation;
  ownedMutexes.slots.push_back(slot);
}

void NoteMutexReleased(DispatcherSlot *slot) {
  std::vector<DispatcherSlot *> &owned = ownedMutexes.slots;
  auto found = std::find(owned.begin(), owned.end(), slot);
  if (found != owned.end()) owned.erase(found);
}

void AbandonOwnedMutexes() { Abandon(ownedMutexes.slots); }

}  // namespace win32
