// Host control at each device's broker, through the client library: the
// broker's parameters -251 (host control enabled) and -250 (low-latency
// monitor). Each is sent only when it differs from its cache; the results
// are not checked (a broker out of reach loses the value).
#include "Protocol/ParamIds.h"
#include "VantorASIO.h"

namespace {

void SendToEveryDevice(AsioDeviceEntry (&devices)[VantorASIO::kDeviceEntries], int count, int paramId, bool on) {
  const VN::Variant value(on);
  for (int i = 0; i < count; ++i) devices[i].binding->SetParamValue(paramId, value);
}

}  // namespace

ASIOError VantorASIO::SetHostControlEnabled(bool on) {
  if (on == m_hostControlEnabled) return ASE_SUCCESS;
  SendToEveryDevice(m_devices, m_deviceCount, ParamIdHostLLMEnable, on);
  m_hostControlEnabled = on;
  return ASE_SUCCESS;
}

// The cache changes when the job runs, not here.
ASIOError VantorASIO::SetLowLatencyMonitor(bool on, bool atOnce) {
  if (on == m_lowLatencyMonitor) return ASE_SUCCESS;
  if (atOnce)
    SendLowLatencyMonitor(this, on, 0, 0);
  else
    m_workQueue.Post(SendLowLatencyMonitor, this, on, 0, 0);
  return ASE_SUCCESS;
}

LONG VantorASIO::SendLowLatencyMonitor(void *object, LONG on, LONG, LONG) {
  auto *self = static_cast<VantorASIO *>(object);
  if (!self) return 0;
  SendToEveryDevice(self->m_devices, self->m_deviceCount, ParamIdHostLLMOn, on != 0);
  self->m_lowLatencyMonitor = on != 0;
  return 0;
}
