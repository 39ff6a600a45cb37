/*
 * Builds the device module's four leaves and writes the device's default buffer range, rate list
 * and clock sources. It passes the defaults and the device-ready step on to the
 * standard-properties and host-control leaves. It sends the monitor mode as a class request
 * through its own request target, which locates the driver through the root above this device.
 */
#include "DeviceSpecific/Device.h"

#include <vector>

#include "DeviceSpecific/CommonMiddleware/RootModule.h"
#include "PrivatePropertySets.h"
#include "Protocol/ParamValues.h"

namespace {

constexpr char kDeviceSource[] = "DeviceSpecific\\Device";

constexpr uint8_t kRequestSetCurrent = 3;
constexpr uint16_t kMonitorModeUnitIndex = 0x2001;

}  // namespace

LDevice::LDevice() : m_requestTarget(this) { CreateModules(); }

void LDevice::CreateModules() {
  m_versions = VN::RCPtr<LVersions>(new LVersions);
  m_standardProperties = VN::RCPtr<LDriverStandardProperties>(new LDriverStandardProperties);
  m_audioStatus = VN::RCPtr<LAudioStatus>(new LAudioStatus);
  m_hostControl = VN::RCPtr<LHostControl>(new LHostControl);
}

void LDevice::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  IDevice::SetFirstParamID(parent, firstId, third);
  const LRootModule *root = FindRoot(this);
  // The device has no ids of its own and must start where the root starts; any other first id
  // throws.
  if (root && firstId != root->GetFirstParamID())
    VN::ThrowException<std::logic_error>("Invalid FirstParamID", "LDevice::SetFirstParamID", kDeviceSource, 33);
}

// Every id belongs to a leaf, so a local set or get that reaches the device itself throws.
int LDevice::SetParamValueLocal(int, const VN::Variant &) {
  VN::ThrowException<std::logic_error>("", "LDevice::SetParamValueLocal", kDeviceSource, 40);
}

VN::Variant LDevice::GetParamValueLocal(int) const {
  VN::ThrowException<std::logic_error>("", "LDevice::GetParamValueLocal", kDeviceSource, 46);
}

void LDevice::SetDefaults() {
  const int first = GetFirstParamID();
  // These are the defaults before the driver is read: buffer sizes 64 to 4096 in steps of 32, a
  // single fixed rate of 44100 at index 0, and three clock sources with values 0, 1 and 2.
  UpdateParamValue(first + ParamIdBufferSizeRange, MakeBufferSizeRange({64, 4096, 32}));
  UpdateParamValue(first + ParamIdSampleRateList, MakeSampleRateList({0, false, {44100.0}}));
  const std::vector<ClockSourcePair> sources{{static_cast<int32_t>(kClockSourceInternal), 0},
                                             {static_cast<int32_t>(kClockSourceAesEbu), 1},
                                             {static_cast<int32_t>(kClockSourceSpdif), 2}};
  UpdateParamValue(first + ParamIdClockSourceList, MakeClockSourceList(sources));

  m_standardProperties->SetDefaults();
  m_hostControl->SetDefaults();
}

void LDevice::OnDeviceReady() {
  m_standardProperties->ApplyStoredSettings();
  m_hostControl->Reset();
}

int LDevice::SetMonitorMode(uint8_t mode) {
  // The one byte, the mode, goes as a set-current request with value 0 to kMonitorModeUnitIndex.
  // The request's result is returned unchanged.
  return m_requestTarget.Request(kRequestSetCurrent, 0, kMonitorModeUnitIndex, &mode, 1,
                                 LUSBAudioClassRequestTargetV2::kSet);
}
