/*
 * The callback, given the journal as its context, appends each id and value under the mutex and
 * wakes every waiter. Both waits re-check their condition on each wake and give up after
 * machine::kWaitBound. Take swaps the entries out under the lock, so later waits see only newer
 * arrivals.
 */
#include "CallbackJournal.h"

#include <machine/WaitUntil.h>

void CallbackJournal::Callback(void *context, const ZADI_DeviceID *, int id, const VN::Variant *value) {
  auto *self = static_cast<CallbackJournal *>(context);
  std::lock_guard lock(self->m_mutex);
  self->m_entries.emplace_back(id, *value);
  self->m_changed.notify_all();
}

std::vector<CallbackJournal::Entry> CallbackJournal::WaitFor(size_t count) {
  std::unique_lock lock(m_mutex);
  // After a time-out the entries are returned anyway, so callers check the size themselves.
  m_changed.wait_for(lock, machine::kWaitBound, [&] { return m_entries.size() >= count; });
  return m_entries;
}

bool CallbackJournal::WaitFor(int id, bool (*match)(const VN::Variant &)) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, machine::kWaitBound, [&] {
    for (const auto &[entryId, value] : m_entries)
      if (entryId == id && match(value)) return true;
    return false;
  });
}

std::vector<CallbackJournal::Entry> CallbackJournal::Take() {
  std::vector<Entry> taken;
  std::lock_guard lock(m_mutex);
  taken.swap(m_entries);
  return taken;
}
