/*
 * Defines the Versions leaf's description, placed at its range's offset, and a factory that builds
 * the module and its sub-modules.
 */
#include "Versions.h"

namespace Engine {
const LeafDescription kVersionsLeaf{
    kVersionsRange.offset,
    {"LVersions::SetFirstParamID", "Engine\\Versions", 32},
    {"LVersions::SetParamValueLocal", "Engine\\Versions", 55},
    {"LVersions::GetParamValueLocal", "Engine\\Versions", 88},
};
}  // namespace Engine

VN::RCPtr<LVersions> LVersions::Create() {
  VN::RCPtr<LVersions> module(new LVersions());
  module->CreateSubModules();
  return module;
}
