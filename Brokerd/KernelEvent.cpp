/*
 * Builds the event registration once, in the constructor, and sends it through the control filter
 * to enable or disable the event. The enabled flag changes only when a request succeeds, so
 * repeated calls in the same state return 1 without sending anything.
 */
#include "KernelEvent.h"

#include <winioctl.h>

#include <cstring>

LKernelEvent::LKernelEvent(const VN::RCPtr<IControlFilter> &filter, const GUID &set) : m_filter(filter) {
  std::memset(&m_event, 0, sizeof(m_event));
  m_event.Set = set;
  m_event.Id = 0;
  m_event.Flags = KSEVENT_TYPE_ENABLE;
  std::memset(&m_data, 0, sizeof(m_data));
  // The driver signals this object's own handle rather than posting any other kind of
  // notification.
  m_data.NotificationType = KSEVENTF_EVENT_HANDLE;
  m_data.EventHandle.Event = GetHandle();
}

int LKernelEvent::Enable() {
  if (m_enabled) return 1;
  int result =
      Send(IOCTL_KS_ENABLE_EVENT, &m_event, sizeof(m_event), &m_data, sizeof(m_data), u"Register Kernel event failed!!!\n");
  if (result == 0) m_enabled = true;
  return result;
}

int LKernelEvent::Disable() {
  if (!m_enabled) return 1;
  int result = Send(IOCTL_KS_DISABLE_EVENT, &m_data, sizeof(m_data), nullptr, 0, u"Unregister KernelEvent failed!!!\n");
  // A failed disable leaves the event marked enabled, so a later Disable sends the request again.
  if (result == 0) m_enabled = false;
  return result;
}

int LKernelEvent::Send(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, const WCHAR *failure) {
  // A missing filter counts the same as a refused request.
  if (m_filter && m_filter->IoControl(code, in, inSize, out, outSize, nullptr)) return 0;
  OutputDebugStringW(failure);
  return E_FAIL;
}
