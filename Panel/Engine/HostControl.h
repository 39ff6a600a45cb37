// The panel engine's HostControl module: a leaf of the parameter tree.
#pragma once

#include "EngineLeaf.h"
#include "ParameterModules/LeafModules.h"

namespace Engine {
extern const LeafDescription kHostControlLeaf;
}

class LHostControl : public Engine::LEngineLeaf<IHostControl, Engine::kHostControlLeaf> {
 public:
  static VN::RCPtr<LHostControl> Create();
};
