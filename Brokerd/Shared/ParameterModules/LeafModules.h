// The four leaf modules under the device module. They add no operations: the
// interface says which range of ids a module owns.
#pragma once

#include "ParameterModules/ParameterizedModule.h"
#include "Protocol/ParamIds.h"

class IVersions : public LParameterizedModule {
 protected:
  IVersions() : LParameterizedModule(kVersionsRange.count) {}
};

class IDriverStandardProperties : public LParameterizedModule {
 protected:
  IDriverStandardProperties() : LParameterizedModule(kDriverStandardPropertiesRange.count) {}
};

class IAudioStatus : public LParameterizedModule {
 protected:
  IAudioStatus() : LParameterizedModule(kAudioStatusRange.count) {}
};

class IHostControl : public LParameterizedModule {
 protected:
  IHostControl() : LParameterizedModule(kHostControlRange.count) {}
};
