/*
 * Runs the queue's life cycle: Start allocates the list heads and the entry pool and starts the
 * worker, Post moves a free entry to the pending list and signals, the worker runs each pending
 * entry and returns it to the free list, and Stop joins the worker and frees everything.
 * SetCapacity and Start's failure paths all tear down through Stop.
 */
#include "AsioWorkQueue.h"

#include <new>

void AsioWorkQueue::SetCapacity(int count) {
  // Stopping first frees the pool under its old count, so FreeEntries always walks the array with
  // the count it was allocated with; a count of 0 or less gives an empty pool, where every Post
  // runs its job inline.
  Stop();
  m_capacity = count > 0 ? count : 0;
  m_quit = false;
}

bool AsioWorkQueue::Start() {
  if (m_thread) return true;
  m_quit = false;
  m_pendingList = new (std::nothrow) SLIST_HEADER;
  m_freeList = new (std::nothrow) SLIST_HEADER;
  // The parentheses zero every slot, so FreeEntries can delete all of them even when some entries
  // failed to allocate.
  m_entries = new (std::nothrow) Entry *[m_capacity]();
  if (!m_pendingList || !m_freeList || !m_entries) {
    Stop();
    return false;
  }
  InitializeSListHead(m_pendingList);
  InitializeSListHead(m_freeList);
  for (int i = 0; i < m_capacity; ++i) {
    m_entries[i] = new (std::nothrow) Entry{};
    if (m_entries[i]) InterlockedPushEntrySList(m_freeList, &m_entries[i]->link);
  }
  // Auto-reset: several Posts before the worker wakes leave one signal, which is enough because
  // RunPending empties the whole list.
  m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = m_wakeEvent ? CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr) : nullptr;
  if (!thread) {
    Stop();
    return false;
  }
  m_thread = thread;
  return true;
}

int AsioWorkQueue::Post(JobFunction function, void *context, LONG a, LONG b, LONG c) {
  if (!m_thread) return kNotStarted;
  auto *entry = reinterpret_cast<Entry *>(InterlockedPopEntrySList(m_freeList));
  if (!entry) {
    if (function) function(context, a, b, c);
    return 0;
  }
  entry->function = function;
  entry->context = context;
  entry->a = a;
  entry->b = b;
  entry->c = c;
  InterlockedPushEntrySList(m_pendingList, &entry->link);
  SetEvent(m_wakeEvent);
  return 0;
}

DWORD WINAPI AsioWorkQueue::ThreadProc(LPVOID queue) {
  auto *self = static_cast<AsioWorkQueue *>(queue);
  if (!self->m_pendingList || !self->m_wakeEvent) return 0;
  while (!self->m_quit) {
    WaitForSingleObject(self->m_wakeEvent, INFINITE);
    self->RunPending();
  }
  return 0;
}

void AsioWorkQueue::RunPending() {
  while (!m_quit) {
    auto *entry = reinterpret_cast<Entry *>(InterlockedPopEntrySList(m_pendingList));
    if (!entry) return;
    if (entry->function) entry->function(entry->context, entry->a, entry->b, entry->c);
    entry->function = nullptr;
    entry->context = nullptr;
    entry->a = entry->b = entry->c = 0;
    InterlockedPushEntrySList(m_freeList, &entry->link);
  }
}

void AsioWorkQueue::Stop() {
  // The exchange lets only one caller join and close the thread.
  if (HANDLE thread = m_thread.exchange(nullptr)) {
    m_quit = true;
    SetEvent(m_wakeEvent);
    // Not bounded: a job that is still running uses its entry, the lists and
    // what its context points at, which are freed right after.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  if (m_wakeEvent) CloseHandle(m_wakeEvent);
  m_wakeEvent = nullptr;
  FreeEntries();
}

void AsioWorkQueue::FreeEntries() {
  if (m_entries)
    for (int i = 0; i < m_capacity; ++i) delete m_entries[i];
  delete[] m_entries;
  delete m_pendingList;
  delete m_freeList;
  m_entries = nullptr;
  m_pendingList = nullptr;
  m_freeList = nullptr;
}
