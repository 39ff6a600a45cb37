// An auto-reset event registered with the control filter for one of the
// driver's event sets; the driver signals it. The registration carries the
// 64-bit KSEVENTDATA (32 bytes), which is what the kernel-streaming layer
// requires of a 64-bit caller. A disable sends that same KSEVENTDATA, by its
// address, as its only (input) buffer: that is how the kernel-streaming
// layer finds the registration. (Sending the enable's two buffers again, as
// the broker once did, is refused by the real driver.)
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
  int Send(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, const WCHAR *failure);

  VN::RCPtr<IControlFilter> m_filter;
  KSEVENT m_event;
  KSEVENTDATA m_data;
  bool m_enabled = false;
};
