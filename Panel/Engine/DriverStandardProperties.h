// The panel engine's DriverStandardProperties module: a leaf of the parameter tree.
#pragma once

#include "EngineLeaf.h"
#include "ParameterModules/LeafModules.h"

namespace Engine {
extern const LeafDescription kDriverStandardPropertiesLeaf;
}

class LDriverStandardProperties
    : public Engine::LEngineLeaf<IDriverStandardProperties, Engine::kDriverStandardPropertiesLeaf> {
 public:
  static VN::RCPtr<LDriverStandardProperties> Create();
};
