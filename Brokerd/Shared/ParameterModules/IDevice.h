// The device module: owns no ids itself and routes each id to the leaf whose
// range holds it (versions 0-1, standard properties 2-8, audio status 9-10,
// host control 11-13, counted from its first id).
#pragma once

#include "ParameterModules/LeafModules.h"
#include "ParameterModules/ParameterizedModule.h"

class IDevice : public LParameterizedModule {
 public:
  // Stores its own numbering, then numbers each leaf it has, with itself as
  // the parent and the leaf's offset added to the first id.
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  // The owning leaf's answer; null for an id outside the leaves' ranges or
  // for a leaf the device does not have.
  VN::RCPtr<LParameterizedModule> GetParamModule(int id) override;

  virtual VN::RCPtr<IVersions> GetVersions() = 0;
  virtual VN::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() = 0;
  virtual VN::RCPtr<IAudioStatus> GetAudioStatus() = 0;
  virtual VN::RCPtr<IHostControl> GetHostControl() = 0;

 protected:
  IDevice() : LParameterizedModule(0) {}
};
