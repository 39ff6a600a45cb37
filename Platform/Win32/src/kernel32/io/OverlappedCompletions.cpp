/*
 * Tracks overlapped device requests from Add until they are finished, using one detached thread
 * that the first Add starts. A request is finished either by its caller through FinishIfDone once
 * the daemon's answer arrives, or by Run once it is both answered and its block's state is
 * complete. Finishing copies the output, fills the OVERLAPPED, signals and frees the block. An
 * entry leaves pending_ under lock_ and its issuer goes into finishing_ until FinishTaken is done,
 * so HasPending and WaitUntilFinished see no gap between the two.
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

// Never destroyed: its thread runs until the process ends, also through
// the exit's destructors.
OverlappedCompletions &OverlappedCompletions::Get() {
  static OverlappedCompletions *completions = new OverlappedCompletions;
  return *completions;
}

void OverlappedCompletions::Add(const Pending &pending) {
  std::lock_guard guard(lock_);
  pending_.push_back(pending);
  // running_ is never reset, so only the first Add ever starts the thread.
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
  // Not found means Run has already taken the request, so the caller has nothing to finish.
  if (found == pending_.end()) return false;
  // A completion from now on bumps the heap's count after its state, so
  // the completion thread cannot miss it.
  found->answered = true;
  // The request is not complete yet, but it is now marked answered and stays in the list for Run's
  // next pass.
  if (found->block->state.load(std::memory_order_acquire) != machine::kIoComplete) return false;
  claimed = *found;
  pending_.erase(found);
  // A multiset, because one issuer may have several requests being finished at once.
  finishing_.insert(claimed.issuer);
  return true;
}

bool OverlappedCompletions::FinishIfDone(IoBlock *block) {
  Pending claimed;
  if (!Claim(block, claimed)) return false;
  FinishTaken({claimed});
  return true;
}

bool OverlappedCompletions::HasPending(DWORD issuer) {
  std::lock_guard guard(lock_);
  return finishing_.count(issuer) != 0 ||
         std::any_of(pending_.begin(), pending_.end(), [&](const Pending &p) { return p.issuer == issuer; });
}

void OverlappedCompletions::WaitUntilFinished(DWORD issuer) {
  std::unique_lock guard(lock_);
  finished_.wait(guard, [&] {
    return finishing_.count(issuer) == 0 &&
           std::none_of(pending_.begin(), pending_.end(), [&](const Pending &p) { return p.issuer == issuer; });
  });
}

void OverlappedCompletions::FinishTaken(const std::vector<Pending> &taken) {
  for (const Pending &pending : taken) Finish(pending);
  std::lock_guard guard(lock_);
  // Erasing a single found element drops one count per finished request, leaving the issuer's
  // other requests that are still finishing.
  for (const Pending &pending : taken) finishing_.erase(finishing_.find(pending.issuer));
  finished_.notify_all();
}

void OverlappedCompletions::Finish(const Pending &pending) {
  IoBlock *block = pending.block;
  // The driver's count may exceed the caller's buffer. For example, information 64 and
  // outputLength 16 copy 16 bytes, while the OVERLAPPED still gets 64.
  size_t copied = std::min<uint64_t>(block->information, pending.outputLength);
  if (copied != 0) std::memcpy(pending.output, block->Output(), copied);
  CompleteOverlapped(pending.overlapped, static_cast<NTSTATUS>(block->status), block->information, pending.fileEvent);
  // The block is freed only after its status and information have been read.
  SharedHeap::Get().Free(block);
}

void OverlappedCompletions::Run() {
  for (;;) {
    // A process that moves to another machine gets a new heap.
    machine::SharedHeapHeader *header = SharedHeap::Get().Header();
    // The count is read before the list is scanned, so a completion that lands during the scan
    // changes the word and the wait below returns at once.
    uint32_t seen = header->completions.load(std::memory_order_acquire);
    std::vector<Pending> done;
    {
      std::lock_guard guard(lock_);
      // Unfinished requests stay at the front in their order; answered and complete ones move to
      // the tail and are taken from there.
      auto finished = std::stable_partition(pending_.begin(), pending_.end(), [](const Pending &p) {
        return !p.answered || p.block->state.load(std::memory_order_acquire) != machine::kIoComplete;
      });
      done.assign(finished, pending_.end());
      pending_.erase(finished, pending_.end());
      for (const Pending &pending : done) finishing_.insert(pending.issuer);
    }
    if (!done.empty()) FinishTaken(done);
    // waiters is raised for the span of the sleep only.
    header->waiters.fetch_add(1);
    std::atomic<uint32_t> *word = &header->completions;
    // Sleeps only while the count still equals `seen`; any bump since the read skips the sleep.
    if (header->completions.load() == seen) machine::FutexWaitAny(&word, &seen, 1, -1);
    header->waiters.fetch_sub(1);
  }
}

}  // namespace win32
