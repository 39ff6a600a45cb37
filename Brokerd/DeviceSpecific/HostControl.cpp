/*
 * Keeps three stored flags: the ASIO monitor switch, the host's low-latency enable and its on/off.
 * Apply folds them into one monitor mode. It notifies the effective enable value and has the
 * parent device write the mode. Clients can set only the ASIO switch; the host's flags change
 * through SetHostMonitorEnable, SetHostMonitorState and Reset. Monitor gains go straight to the
 * device as a class request.
 */
#include "DeviceSpecific/HostControl.h"

#include <cmath>

#include "ParameterModules/ModuleChecks.h"
#include "DeviceSpecific/CommonMiddleware/RootModule.h"
#include "DeviceSpecific/Device.h"

namespace {

constexpr char kHostControlSource[] = "DeviceSpecific\\HostControl";

enum : int { kASIOMonitor = 0, kLLMEnabled = 1, kLLMOn = 2 };

// Monitor modes the device knows.
constexpr uint8_t kModeHostOn = 1;
constexpr uint8_t kModeHostOff = 0;
constexpr uint8_t kModeReleased = 2;

constexpr uint8_t kGainRequestSetCurrent = 3;
constexpr uint16_t kGainControl = 0x0100;
constexpr uint16_t kGainUnitIndex = 0x4001;

}  // namespace

// A NaN gain (any client can send one) is taken as mute, like a gain below
// the word's range.
uint16_t MonitorGainWord(double gain) {
  // Example: -6 dB scales to -1536 and returns 0xFA00, and 0.5 dB gives 0x0080. Fractions of a
  // step are truncated toward zero, so -0.001 dB gives 0.
  if (std::isnan(gain) || gain < -127.0) return 0x8000;
  const double scaled = gain * 256.0;
  if (scaled >= 32767.0) return 0x7FFF;
  return static_cast<uint16_t>(static_cast<int16_t>(scaled));
}

void LHostControl::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  IHostControl::SetFirstParamID(parent, firstId, third);
  CheckFirstParamID(*this, kHostControlRange.offset, FindRoot(this), {"LHostControl::SetFirstParamID", kHostControlSource, 32});
}

bool LHostControl::Stored(int index) const { return GetStoredParamValue(GetFirstParamID() + index).GetBool(); }

int LHostControl::SetParamValueLocal(int id, const VN::Variant &value) {
  switch (id - GetFirstParamID()) {
    case kASIOMonitor:
      UpdateParamValue(id, value);
      Apply();
      return 0;
    case kLLMEnabled:
    case kLLMOn:
      // Clients cannot set the two host flags; only the host-monitor calls change them.
      return E_INVALIDARG;
    default:
      return E_FAIL;
  }
}

VN::Variant LHostControl::GetParamValueLocal(int id) const {
  const int index = id - GetFirstParamID();
  // The enable id reads back the effective value. A stored enable of true reports false while the
  // ASIO monitor is on.
  if (index == kLLMEnabled) return VN::Variant(!Stored(kASIOMonitor) && Stored(kLLMEnabled));
  return GetStoredParamValue(id);
}

void LHostControl::SetDefaults() {
  for (int index : {kASIOMonitor, kLLMEnabled, kLLMOn}) UpdateParamValue(GetFirstParamID() + index, VN::Variant(false));
}

void LHostControl::Reset() {
  UpdateParamValue(GetFirstParamID() + kLLMEnabled, VN::Variant(false));
  UpdateParamValue(GetFirstParamID() + kLLMOn, VN::Variant(false));
  Apply();
}

int LHostControl::Apply() {
  m_effective = !Stored(kASIOMonitor) && Stored(kLLMEnabled);
  LRootModule *root = FindRoot(this);
  // The effective value is notified before the mode is written. It is notified even when the
  // parent is not an LDevice or the write fails.
  if (root) root->NotifyParamValue(GetFirstParamID() + kLLMEnabled, VN::Variant(m_effective));
  // The mode is host on (1) when effective and on, and host off (0) when effective and off. It is
  // released (2) whenever the ASIO monitor is on or the host has not enabled monitoring.
  const uint8_t mode = m_effective ? (Stored(kLLMOn) ? kModeHostOn : kModeHostOff) : kModeReleased;
  auto *device = dynamic_cast<LDevice *>(GetParent());
  return device ? device->SetMonitorMode(mode) : E_FAIL;
}

// The enable flag is kept without a registry write or a notification of its
// own; Apply notifies the effective value.
int LHostControl::SetHostMonitorEnable(bool enable) {
  if (LRootModule *root = FindRoot(this))
    root->GetStore().StoreParamValue(static_cast<uint32_t>(GetFirstParamID() + kLLMEnabled - root->GetFirstParamID()),
                                     VN::Variant(enable), false);
  return Apply();
}

int LHostControl::SetHostMonitorState(bool on) {
  UpdateParamValue(GetFirstParamID() + kLLMOn, VN::Variant(on));
  return Apply();
}

int LHostControl::WriteMonitorGains(uint32_t channel, double gainA, double gainB) {
  auto *device = dynamic_cast<LDevice *>(GetParent());
  if (!device) return E_FAIL;
  const uint16_t words[2] = {MonitorGainWord(gainA), MonitorGainWord(gainB)};
  // Each gain word goes low byte first, so -6 dB (0xFA00) becomes the bytes 0x00, 0xFA.
  uint8_t data[4] = {static_cast<uint8_t>(words[0]), static_cast<uint8_t>(words[0] >> 8),
                     static_cast<uint8_t>(words[1]), static_cast<uint8_t>(words[1] >> 8)};
  // The channel selects the request value: channel 0 gives 0x0100 | 39 = 0x0127, and channel 1
  // gives 0x012D.
  const uint16_t wValue = static_cast<uint16_t>(kGainControl | (channel * 6 + 39));
  return device->RequestTarget().Request(kGainRequestSetCurrent, wValue, kGainUnitIndex, data, sizeof(data),
                                         LUSBAudioClassRequestTargetV2::kSet);
}
