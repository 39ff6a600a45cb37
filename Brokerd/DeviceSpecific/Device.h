// The device module: owns no ids itself; it makes the four leaves, writes the
// defaults, runs the device-ready sequence and writes the monitor mode. Its
// hooks (creation end, device events, rate changes) are empty here, for a
// device that needs them.
#pragma once

#include <cstdint>

#include "DeviceSpecific/CommonMiddleware/AudioStatus.h"
#include "DeviceSpecific/CommonMiddleware/DriverStandardProperties.h"
#include "DeviceSpecific/CommonMiddleware/Versions.h"
#include "DeviceSpecific/HostControl.h"
#include "DeviceSpecific/USBAudioClassRequestTargetV2.h"
#include "ParameterModules/IDevice.h"

class LDevice : public IDevice {
 public:
  LDevice();

  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;

  VN::RCPtr<IVersions> GetVersions() override { return m_versions; }
  VN::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override { return m_standardProperties; }
  VN::RCPtr<IAudioStatus> GetAudioStatus() override { return m_audioStatus; }
  VN::RCPtr<IHostControl> GetHostControl() override { return m_hostControl; }

  virtual void CreateModules();
  virtual void SetDefaults();
  // Stored settings to the device, then host control released.
  virtual void OnDeviceReady();
  virtual void OnCreated() {}
  virtual void OnDeviceEvent(int, const void *, uint32_t) {}
  virtual void OnSampleRateChanged(double) {}
  virtual int SetMonitorMode(uint8_t mode);

  LDriverStandardProperties &StandardProperties() { return *m_standardProperties; }
  LAudioStatus &AudioStatus() { return *m_audioStatus; }
  LHostControl &HostControl() { return *m_hostControl; }
  LUSBAudioClassRequestTargetV2 &RequestTarget() { return m_requestTarget; }

 private:
  VN::RCPtr<LVersions> m_versions;
  VN::RCPtr<LDriverStandardProperties> m_standardProperties;
  VN::RCPtr<LAudioStatus> m_audioStatus;
  VN::RCPtr<LHostControl> m_hostControl;
  LUSBAudioClassRequestTargetV2 m_requestTarget;
};
