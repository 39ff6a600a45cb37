// What the stream engine reports to the device context.
#pragma once

#include <wdm.h>

class EngineListener {
 public:
  // At every change of the engine's running state: true when the first
  // stream starts, false when the last one stops.
  virtual void OnEngineStopped(bool running) = 0;
  virtual void OnEngineRateChanged(ULONG configurationId, ULONG rate) = 0;

 protected:
  ~EngineListener() = default;
};
