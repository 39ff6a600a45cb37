// A test's handle on the control filter kernel module: opens its interface
// and scripts it with the requests of FilterDeviceControls.h.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "FilterDeviceControls.h"

namespace BrokerTesting {

class RemoteFilter {
 public:
  ~RemoteFilter();
  bool Open(const std::u16string &path);

  template <class Change>
  bool Modify(Change change) {
    FilterState state;
    if (!Request(kScriptGetState, nullptr, 0, &state, sizeof(state))) return false;
    change(state);
    return Request(kScriptSetState, &state, sizeof(state), nullptr, 0);
  }
  std::vector<FilterWrite> Writes();
  bool ClearWrites() { return Request(kScriptClearWrites, nullptr, 0, nullptr, 0); }
  bool SignalSettings() { return Request(kScriptSignalSettings, nullptr, 0, nullptr, 0); }
  bool SetAutoSignal(bool on);
  FilterCounters Counters();

 private:
  bool Request(ULONG code, const void *in, DWORD inSize, void *out, DWORD outSize);

  HANDLE m_device = INVALID_HANDLE_VALUE;
};

}  // namespace BrokerTesting
