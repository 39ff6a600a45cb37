// The panel engine's Versions module: a leaf of the parameter tree.
#pragma once

#include "EngineLeaf.h"
#include "ParameterModules/LeafModules.h"

namespace Engine {
extern const LeafDescription kVersionsLeaf;
}

class LVersions : public Engine::LEngineLeaf<IVersions, Engine::kVersionsLeaf> {
 public:
  static VN::RCPtr<LVersions> Create();
};
