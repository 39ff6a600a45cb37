// The panel engine's device module: owns no ids and holds the four leaves.
#pragma once

#include "AudioStatus.h"
#include "DriverStandardProperties.h"
#include "HostControl.h"
#include "ParameterModules/IDevice.h"
#include "Versions.h"

class LDevice : public IDevice {
 public:
  static VN::RCPtr<LDevice> Create();

  // Numbers the leaves, then checks its own place and theirs.
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;
  VN::RCPtr<IVersions> GetVersions() override { return m_versions; }
  VN::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override { return m_standardProperties; }
  VN::RCPtr<IAudioStatus> GetAudioStatus() override { return m_audioStatus; }
  VN::RCPtr<IHostControl> GetHostControl() override { return m_hostControl; }
  virtual void CreateSubModules();

 private:
  VN::RCPtr<LVersions> m_versions;
  VN::RCPtr<LDriverStandardProperties> m_standardProperties;
  VN::RCPtr<LAudioStatus> m_audioStatus;
  VN::RCPtr<LHostControl> m_hostControl;
};
