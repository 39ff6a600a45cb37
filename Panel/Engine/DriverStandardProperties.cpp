/*
 * Gives the DriverStandardProperties leaf its offset in the parameter tree and the site each of
 * its three refusals reports, and builds the module through Create.
 */
#include "DriverStandardProperties.h"

namespace Engine {
const LeafDescription kDriverStandardPropertiesLeaf{
    kDriverStandardPropertiesRange.offset,
    {"LDriverStandardProperties::SetFirstParamID", "Engine\\DriverStandardProperties", 32},
    {"LDriverStandardProperties::SetParamValueLocal", "Engine\\DriverStandardProperties", 80},
    {"LDriverStandardProperties::GetParamValueLocal", "Engine\\DriverStandardProperties", 138},
};
}  // namespace Engine

VN::RCPtr<LDriverStandardProperties> LDriverStandardProperties::Create() {
  VN::RCPtr<LDriverStandardProperties> module(new LDriverStandardProperties());
  // A leaf's CreateSubModules does nothing; the call keeps every factory alike.
  module->CreateSubModules();
  return module;
}
