// Host control at each device's broker, through the client library: the
// broker's parameters -249 (monitor gains), -250 (low-latency monitor) and
// -251 (host control enabled). The two switches are sent only when they
// differ from their caches; the results are not checked (a broker out of
// reach loses the value).
#include <cmath>
#include <numbers>

#include "Protocol/ParamIds.h"
#include "VantorASIO.h"

namespace {

constexpr double kSilentDb = -200.0;
constexpr double kUnityMonitorGain = 536870912.0;  // 2^29: 0 dB
constexpr double kFullPan = 2147483647.0;

// The broker's block: left and right gains in dB, the device's own input.
struct MonitorGainsBlock {
  double left;
  double right;
  ULONG input;
  ULONG padding;
};
static_assert(sizeof(MonitorGainsBlock) == 24);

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

// Each request is recorded when it is made, and a job is posted also when
// the value differs from the newest request (not only from the cache): the
// job sends the newest request, so that a change back before the queue
// thread runs is not lost.
ASIOError VantorASIO::SetLowLatencyMonitor(bool on, bool atOnce) {
  const bool newest = m_lowLatencyRequest.exchange(on);
  if (on == m_lowLatencyMonitor && on == newest) return ASE_SUCCESS;
  if (atOnce)
    SendLowLatencyMonitor(this, on, 0, 0);
  else
    m_workQueue.Post(SendLowLatencyMonitor, this, on, 0, 0);
  return ASE_SUCCESS;
}

LONG VantorASIO::SendLowLatencyMonitor(void *object, LONG, LONG, LONG) {
  auto *self = static_cast<VantorASIO *>(object);
  if (!self) return 0;
  const bool on = self->m_lowLatencyRequest;
  SendToEveryDevice(self->m_devices, self->m_deviceCount, ParamIdHostLLMOn, on);
  self->m_lowLatencyMonitor = on;
  return 0;
}

// The gains in dB from the published linear gain (2^29 is 0 dB) and pan
// (0 left to 2^31 - 1 right). Checked before anything is sent: the input
// (-1 is every input) and a gain and pan inside the published range, which
// keeps the logarithm's argument from going negative.
ASIOError VantorASIO::SetInputMonitor(const ASIOInputMonitor &monitor) {
  if (monitor.input < -1 || monitor.input >= m_inputChannels || monitor.gain < 0 || monitor.pan < 0)
    return ASE_InvalidParameter;
  SetHostControlEnabled(true);
  SetLowLatencyMonitor(true, true);
  double left = kSilentDb, right = kSilentDb;
  if (monitor.state == ASIOTrue) {
    const double angle = monitor.pan / kFullPan * std::numbers::pi / 2;
    const double gain = monitor.gain / kUnityMonitorGain;
    left = 20 * std::log10(std::cos(angle) * gain);
    right = 20 * std::log10(std::sin(angle) * gain);
  }
  if (monitor.input >= 0) return SetMonitorGains(left, right, monitor.input);
  for (LONG input = 0; input < m_inputChannels; ++input) SetMonitorGains(left, right, input);
  return ASE_SUCCESS;
}

// `slot` is an input of the host's numbering, mapped through the input
// slot map to a global channel and then to its device and device input.
ASIOError VantorASIO::SetMonitorGains(double left, double right, LONG slot) {
  LONG channel = 0;
  {
    std::lock_guard guard(m_bufferLock);
    channel = m_inputSlots[slot];
  }
  const ChannelRoute &route = m_inputRoutes[channel];
  const MonitorGainsBlock block{left, right, route.channel, 0};
  VN::Variant value;
  value.SetBlob(&block, sizeof block);
  m_devices[route.device].binding->SetParamValue(ParamIdHostMonitorGains, value);
  return ASE_SUCCESS;
}
