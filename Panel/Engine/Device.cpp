/*
 * Builds the device module, which creates its four leaves and owns no parameter ids, so reads and
 * writes of its own ids are refused as logic errors.
 */
#include "Device.h"

#include "ParameterModules/ModuleChecks.h"

namespace {
constexpr const char *kSource = "Engine\\Device";
}

VN::RCPtr<LDevice> LDevice::Create() {
  VN::RCPtr<LDevice> device(new LDevice());
  device->CreateSubModules();
  return device;
}

// Run from Create, not the constructor, so that a derived class's override is the one called.
void LDevice::CreateSubModules() {
  m_versions = LVersions::Create();
  m_standardProperties = LDriverStandardProperties::Create();
  m_audioStatus = LAudioStatus::Create();
  m_hostControl = LHostControl::Create();
}

void LDevice::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  IDevice::SetFirstParamID(parent, firstId, third);
  CheckFirstParamID(*this, 0, &TopModule(*this), {"LDevice::SetFirstParamID", kSource, 32});
}

int LDevice::SetParamValueLocal(int, const VN::Variant &) {
  ThrowLogicError({"LDevice::SetParamValueLocal", kSource, 40});
}

VN::Variant LDevice::GetParamValueLocal(int) const { ThrowLogicError({"LDevice::GetParamValueLocal", kSource, 46}); }
