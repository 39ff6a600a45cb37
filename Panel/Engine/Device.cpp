#include "Device.h"

#include "EngineChecks.h"

namespace {
constexpr const char *kSource = "Engine\\Device";
}

VN::RCPtr<LDevice> LDevice::Create() {
  VN::RCPtr<LDevice> device(new LDevice());
  device->CreateSubModules();
  return device;
}

void LDevice::CreateSubModules() {
  m_versions = LVersions::Create();
  m_standardProperties = LDriverStandardProperties::Create();
  m_audioStatus = LAudioStatus::Create();
  m_hostControl = LHostControl::Create();
}

void LDevice::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  IDevice::SetFirstParamID(parent, firstId, third);
  Engine::CheckFirstParamID(*this, 0, {"LDevice::SetFirstParamID", kSource, 32});
}

int LDevice::SetParamValueLocal(int, const VN::Variant &) {
  Engine::ThrowLogicError({"LDevice::SetParamValueLocal", kSource, 40});
}

VN::Variant LDevice::GetParamValueLocal(int) const {
  Engine::ThrowLogicError({"LDevice::GetParamValueLocal", kSource, 46});
}
