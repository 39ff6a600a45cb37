// Ids 9-10: whether the device's stream engine runs, and a reserved flag.
// Neither is stored; streaming changes are only notified.
#pragma once

#include <cstdint>

#include "ParameterModules/LeafModules.h"

class LAudioStatus : public IAudioStatus {
 public:
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;
  void OnStreamingChanged(const void *data, uint32_t size);
};
