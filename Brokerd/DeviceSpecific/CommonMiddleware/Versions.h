// Ids 0-1: the driver's and the firmware's version texts, read from the
// driver at every get; empty texts while they cannot be read.
#pragma once

#include "ParameterModules/LeafModules.h"

class LVersions : public IVersions {
 public:
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;
};
