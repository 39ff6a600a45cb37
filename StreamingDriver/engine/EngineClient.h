// The stream engine's calls into the owner of one stream: a capture or render
// pin, or a direct streaming context. Called at DISPATCH_LEVEL from the
// capture batch under the engine's list lock (never under a stream lock or
// the engine's state lock), so an owner may call its stream and the engine
// back, except to create or destroy streams.
#pragma once

#include <wdm.h>

class EngineStream;

class EngineClient {
 public:
  // Status flags besides the device's own (0x100 = the device restarted).
  static constexpr ULONG StatusLate = 1;
  static constexpr ULONG StatusOverflow = 2;

  // The current period is complete (capture, direct) or was written (render).
  virtual void OnPeriod(EngineStream *stream) = 0;
  // Another record is in force: the stream must be formatted again.
  virtual void OnFormatChange(EngineStream *stream, ULONG configurationId) = 0;
  virtual void OnStatus(EngineStream *stream, ULONG flags) = 0;

 protected:
  ~EngineClient() = default;
};
