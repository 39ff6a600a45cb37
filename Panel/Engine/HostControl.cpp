/*
 * Gives the HostControl leaf its offset in the parameter tree and the site each of its three
 * refusals reports, and builds the module through Create.
 */
#include "HostControl.h"

namespace Engine {
const LeafDescription kHostControlLeaf{
    kHostControlRange.offset,
    {"LHostControl::SetFirstParamID", "Engine\\HostControl", 32},
    {"LHostControl::SetParamValueLocal", "Engine\\HostControl", 60},
    {"LHostControl::GetParamValueLocal", "Engine\\HostControl", 98},
};
}  // namespace Engine

VN::RCPtr<LHostControl> LHostControl::Create() {
  VN::RCPtr<LHostControl> module(new LHostControl());
  module->CreateSubModules();
  return module;
}
