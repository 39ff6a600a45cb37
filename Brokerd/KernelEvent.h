// An auto-reset event registered with the control filter for one of the
// driver's event sets; the driver signals it. The registration carries the
// 64-bit KSEVENTDATA (32 bytes), which is what the kernel-streaming layer
// requires of a 64-bit caller.
#pragma once

#include <windows.h>

#include <ks.h>

#include "ControlFilter.h"
#include "SystemServices/Event.h"

class LKernelEvent : public VN::LEvent {
 public:
  LKernelEvent(const VN::RCPtr<IControlFilter> &filter, const GUID &set);

  // 1 when already in that state, 0 on success, E_FAIL (with a line to the
  // debugger) when the filter refused.
  int Enable();
  int Disable();
  bool IsEnabled() const { return m_enabled; }

 private:
  int Send(DWORD code, const WCHAR *failure);

  VN::RCPtr<IControlFilter> m_filter;
  KSEVENT m_event;
  KSEVENTDATA m_data;
  bool m_enabled = false;
};
