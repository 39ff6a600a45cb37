/*
 * Wraps the platform-neutral script as an IControlFilter in the test process, where a registered
 * event is its own Win32 handle. Its opener hands out the one shared filter for its path, and for
 * any other path a filter whose every control fails.
 */
#include "ScriptedControlFilter.h"

namespace BrokerTesting {

namespace {

// In the test process an event is its handle, set with SetEvent.
const FilterEventHooks kWin32Events = {
    [](void *, uint64_t handle) -> void * { return reinterpret_cast<void *>(handle); },
    [](void *, void *event) { SetEvent(static_cast<HANDLE>(event)); },
    [](void *, void *) {},
    nullptr,
};

class UnopenedFilter : public IControlFilter {
 public:
  BOOL IoControl(DWORD, void *, DWORD, void *, DWORD, DWORD *) override {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
};

}  // namespace

DWORD FilterResultError(FilterResult result) {
  switch (result) {
    case FilterResult::Ok:
      return ERROR_SUCCESS;
    case FilterResult::Unsuccessful:
      return ERROR_GEN_FAILURE;
    case FilterResult::BufferTooSmall:
      return ERROR_INSUFFICIENT_BUFFER;
    case FilterResult::InvalidBufferSize:
      return ERROR_INVALID_USER_BUFFER;
    case FilterResult::InvalidParameter:
      return ERROR_INVALID_PARAMETER;
    case FilterResult::SetNotFound:
      return ERROR_SET_NOT_FOUND;
    case FilterResult::NotFound:
      return ERROR_NOT_FOUND;
    case FilterResult::InvalidFunction:
      return ERROR_INVALID_FUNCTION;
  }
  return ERROR_GEN_FAILURE;
}

ScriptedControlFilter::ScriptedControlFilter() : m_script(kWin32Events) {}

BOOL ScriptedControlFilter::IoControl(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned) {
  ULONG count = 0;
  // The caller's own buffer addresses are the ones the script records, so a disable must name the
  // exact pointer the enable passed as its output.
  const FilterResult result = m_script.Control(code, in, inSize, out, outSize, &count, reinterpret_cast<uintptr_t>(in),
                                               reinterpret_cast<uintptr_t>(out));
  // The byte count is written even when the control fails.
  if (returned) *returned = count;
  if (result == FilterResult::Ok) return TRUE;
  SetLastError(FilterResultError(result));
  return FALSE;
}

VN::RCPtr<IControlFilter> ScriptedFilterOpener::Open(const VN::StringW &path) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Every open counts, matching or not; a match shares one filter, so state and writes persist
  // across opens.
  ++m_opens;
  if (path == m_path) return m_filter;
  return VN::RCPtr<IControlFilter>(new UnopenedFilter);
}

int ScriptedFilterOpener::OpenCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_opens;
}

}  // namespace BrokerTesting
