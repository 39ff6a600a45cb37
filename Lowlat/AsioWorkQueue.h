// Runs short jobs on one background thread, so that a caller on a
// time-critical thread never waits for slow work such as a pipe write. A
// fixed pool of entries moves between two interlocked lists, the free list
// and the pending list: Post takes a free entry and never allocates or
// blocks, and when the pool is empty the caller runs the job itself.
//
// The pending list is a stack: jobs posted before the worker wakes run
// newest first. Jobs still pending at Stop never run. Stop waits for a job
// that is running, however long it takes, so that nothing the job uses (its
// entry, the lists, the object that posted it) is freed under it.
#pragma once

#include <windows.h>

#include <atomic>

class AsioWorkQueue {
 public:
  // The job's result is ignored.
  using JobFunction = LONG (*)(void *context, LONG a, LONG b, LONG c);
  // Post's answer when the queue is not started (EINVAL's value).
  static constexpr int kNotStarted = 22;

  AsioWorkQueue() = default;
  ~AsioWorkQueue() { Stop(); }
  AsioWorkQueue(const AsioWorkQueue &) = delete;
  AsioWorkQueue &operator=(const AsioWorkQueue &) = delete;

  // Sets the number of entries; only while stopped.
  void SetCapacity(int count);
  // Allocates the lists and entries and starts the worker; false (and
  // nothing kept) when a list head, the event or the thread cannot be made.
  // An entry that cannot be allocated is left out of the pool.
  bool Start();
  // 0, or kNotStarted without running the job.
  int Post(JobFunction function, void *context, LONG a, LONG b, LONG c);
  // Ends the worker (after the job it runs, if any), drops pending jobs and
  // frees the entries and the lists.
  void Stop();

 private:
  struct alignas(MEMORY_ALLOCATION_ALIGNMENT) Entry {
    SLIST_ENTRY link;  // first: a list entry is its Entry
    JobFunction function;
    void *context;
    LONG a, b, c;
  };

  static DWORD WINAPI ThreadProc(LPVOID queue);
  void RunPending();
  void FreeEntries();

  int m_capacity = 0;
  PSLIST_HEADER m_freeList = nullptr;
  PSLIST_HEADER m_pendingList = nullptr;
  Entry **m_entries = nullptr;
  HANDLE m_wakeEvent = nullptr;
  std::atomic<HANDLE> m_thread{nullptr};
  std::atomic<bool> m_quit{false};
};
