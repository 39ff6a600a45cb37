// The panel engine's AudioStatus module: a leaf of the parameter tree.
#pragma once

#include "EngineLeaf.h"
#include "ParameterModules/LeafModules.h"

namespace Engine {
extern const LeafDescription kAudioStatusLeaf;
}

class LAudioStatus : public Engine::LEngineLeaf<IAudioStatus, Engine::kAudioStatusLeaf> {
 public:
  static VN::RCPtr<LAudioStatus> Create();
};
