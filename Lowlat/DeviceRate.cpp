/*
 * Watches a device's rate: the constructor enables the settings-changed event on the filter, the
 * destructor closes the filter and the event, and Read runs ReadDeviceRate through reads on this
 * handle alone.
 */
#include "DeviceRate.h"

#include <winioctl.h>

#include "KsPropertyRequest.h"

namespace Lowlat {

RateWatch::RateWatch(HANDLE filter) : m_filter(filter) {
  if (m_filter == INVALID_HANDLE_VALUE) return;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event) return;
  KSEVENT changed{};
  changed.Set = KSEVENTSETID_DeviceSettings;
  changed.Id = KSEVENT_DEVICESETTINGS_CHANGED;
  changed.Flags = KSEVENT_TYPE_ENABLE;
  m_data.NotificationType = KSEVENTF_EVENT_HANDLE;
  m_data.EventHandle.Event = event;
  DWORD returned = 0;
  // If the kernel refuses, the event is closed and m_event stays null, so the device-event thread
  // waits on its own event only.
  if (DeviceIoControl(m_filter, IOCTL_KS_ENABLE_EVENT, &changed, sizeof changed, &m_data, sizeof m_data, &returned,
                      nullptr))
    m_event = event;
  else
    CloseHandle(event);
}

RateWatch::~RateWatch() {
  if (m_filter != INVALID_HANDLE_VALUE) CloseHandle(m_filter);
  if (m_event) CloseHandle(m_event);
}

bool RateWatch::Read(ULONG &rate) {
  return ReadDeviceRate(
      [&](ULONG id, void *data, ULONG size, LONG index) {
        return KsPropertyRequest(m_filter, KSPROPSETID_DeviceSettings, id, KSPROPERTY_TYPE_GET, data, size, index);
      },
      rate);
}

}  // namespace Lowlat
