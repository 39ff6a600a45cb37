/*
 * Tracks this process's overlapped device requests and finishes each one exactly once. A request
 * is finished either on the issuing thread through FinishIfDone or on a detached worker thread
 * that the first Add starts. Both paths remove the entry from pending_ under lock_ before
 * finishing it, so the output copy, the OVERLAPPED update and the block free happen only once. The
 * worker sleeps on the shared heap's completion counter and sweeps every completed block whenever
 * the counter changes.
 */
#include "OverlappedCompletions.h"

#include <synchapi.h>

#include <algorithm>
#include <cstring>

#include <machine/Futex.h>

#include "OverlappedResult.h"
#include "SharedHeap.h"

namespace win32 {

using machine::IoBlock;

OverlappedCompletions &OverlappedCompletions::Get() {
  static OverlappedCompletions completions;
  return completions;
}

void OverlappedCompletions::Add(const Pending &pending) {
  std::lock_guard guard(lock_);
  pending_.push_back(pending);
  if (!running_) {
    running_ = true;
    // Lives as long as the process, like the thread the I/O manager borrows.
    std::thread([this] { Run(); }).detach();
  }
}

void OverlappedCompletions::Remove(IoBlock *block) {
  std::lock_guard guard(lock_);
  std::erase_if(pending_, [&](const Pending &p) { return p.block == block; });
}

bool OverlappedCompletions::Claim(IoBlock *block, Pending &claimed) {
  std::lock_guard guard(lock_);
  auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Pending &p) { return p.block == block; });
  // If the worker has already taken the entry, it is not found, so the caller reports pending
  // rather than finishing it a second time.
  if (found == pending_.end() || found->block->state.load(std::memory_order_acquire) != machine::kIoComplete)
    return false;
  claimed = *found;
  pending_.erase(found);
  return true;
}

bool OverlappedCompletions::FinishIfDone(IoBlock *block) {
  Pending claimed;
  if (!Claim(block, claimed)) return false;
  Finish(claimed);
  return true;
}

void OverlappedCompletions::Finish(const Pending &pending) {
  IoBlock *block = pending.block;
  // The copy is capped at the caller's buffer, while the full information count still goes into
  // the OVERLAPPED.
  size_t copied = std::min<uint64_t>(block->information, pending.outputLength);
  if (copied != 0) std::memcpy(pending.output, block->Output(), copied);
  CompleteOverlapped(pending.overlapped, static_cast<NTSTATUS>(block->status), block->information, pending.fileEvent);
  SharedHeap::Get().Free(block);
}

void OverlappedCompletions::Run() {
  for (;;) {
    // A process that moves to another machine gets a new heap.
    machine::SharedHeapHeader *header = SharedHeap::Get().Header();
    // The count is read before the sweep, so a completion during the sweep changes it and the wait
    // below returns at once.
    uint32_t seen = header->completions.load(std::memory_order_acquire);
    std::vector<Pending> done;
    {
      std::lock_guard guard(lock_);
      auto finished = std::stable_partition(pending_.begin(), pending_.end(), [](const Pending &p) {
        return p.block->state.load(std::memory_order_acquire) != machine::kIoComplete;
      });
      done.assign(finished, pending_.end());
      pending_.erase(finished, pending_.end());
    }
    for (const Pending &pending : done) Finish(pending);
    // The counter is raised for the duration of the wait, telling the waking side that a sleeper
    // may be on the completion counter.
    header->waiters.fetch_add(1);
    std::atomic<uint32_t> *word = &header->completions;
    if (header->completions.load() == seen) machine::FutexWaitAny(&word, &seen, 1, -1);
    header->waiters.fetch_sub(1);
  }
}

}  // namespace win32
