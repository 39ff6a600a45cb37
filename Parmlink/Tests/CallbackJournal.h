// What a client's ZADI_ParamCallback received, in order, for a test thread
// to wait on (every wait bounded).
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "ParmlinkApi.h"
#include "Utilities/Storage/Variant.h"

class CallbackJournal {
 public:
  using Entry = std::pair<int, VN::Variant>;

  static void Callback(void *context, const ZADI_DeviceID *device, int id, const VN::Variant *value);
  // Until `count` entries have arrived; what arrived.
  std::vector<Entry> WaitFor(size_t count);
  // Until an entry of `id` whose value `match` accepts has arrived.
  bool WaitFor(int id, bool (*match)(const VN::Variant &));
  // What arrived so far; later waits look only at what arrives after.
  std::vector<Entry> Take();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Entry> m_entries;
};
