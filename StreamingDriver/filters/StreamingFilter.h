// What the device context asks of an open audio or MIDI filter in its lists:
// the filter's Context object implements this. Called under the list's spin
// lock, at up to DISPATCH_LEVEL.
#pragma once

class StreamingFilter {
 public:
  // A pin of this filter has an active stream.
  virtual bool IsStreaming() = 0;
  // A pin of this filter holds the device's rate (ListedPin::HoldsRate).
  virtual bool HoldsRate() = 0;

 protected:
  ~StreamingFilter() = default;
};
