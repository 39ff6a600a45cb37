// The scripted control filter in the test process: the platform-neutral
// script behind the driver access's IControlFilter seam, with Win32 events.
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

#include "ControlFilter.h"
#include "ControlFilterScript.h"

namespace BrokerTesting {

class ScriptedControlFilter : public IControlFilter {
 public:
  ScriptedControlFilter();

  BOOL IoControl(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned) override;

  // Changes the device's state as the device itself would (no event).
  template <class Change>
  void Modify(Change change) {
    FilterState state = m_script.State();
    change(state);
    m_script.SetState(state);
  }
  FilterState State() { return m_script.State(); }
  std::vector<FilterWrite> Writes() { return m_script.Writes(); }
  void ClearWrites() { m_script.ClearWrites(); }
  // Sets the registered events: as the driver does after a settings change,
  // or after the device restarted.
  void SignalSettings() { m_script.SignalSettings(); }
  void SignalRequest() { m_script.SignalRequest(); }
  void SetAutoSignal(bool on) { m_script.SetAutoSignal(on); }
  int EnabledEventCount() { return m_script.EnabledEventCount(); }
  int RefusedEnableCount() { return m_script.RefusedEnableCount(); }
  // Reads of FLAG_A: the driver access reads it last in every refresh, so
  // the count tells how many refreshes have read the whole device.
  int FlagAReadCount() { return m_script.FlagAReadCount(); }
  int RefusedVersionReadCount() { return m_script.RefusedVersionReadCount(); }

 private:
  ControlFilterScript m_script;
};

// Opens the scripted filter for its path; any other path gives a filter on
// which every control fails with ERROR_INVALID_HANDLE, as a failed open does.
class ScriptedFilterOpener : public IControlFilterOpener {
 public:
  ScriptedFilterOpener(const VN::StringW &path, const VN::RCPtr<ScriptedControlFilter> &filter)
      : m_path(path), m_filter(filter) {}
  VN::RCPtr<IControlFilter> Open(const VN::StringW &path) override;
  int OpenCount();

 private:
  VN::StringW m_path;
  VN::RCPtr<ScriptedControlFilter> m_filter;
  std::mutex m_lock;
  int m_opens = 0;
};

// The Win32 error of a script result.
DWORD FilterResultError(FilterResult result);

}  // namespace BrokerTesting
