// The context of an open audio (or MIDI) filter: its pin count and two pin
// lists (capture and MIDI-in pins in the first, render and MIDI-out pins in
// the second) under one queued spin lock, so that the device context can
// ask whether any pin of the filter streams (StreamingFilter), at up to
// DISPATCH_LEVEL.
#pragma once

#include <ks.h>

#include "StreamingFilter.h"

// A pin in a filter's lists.
class ListedPin {
 public:
  virtual bool IsStreaming() = 0;
  // The pin's client streams at its format's rate, whether or not its
  // engine stream runs at this moment (an audio pin from RUN to PAUSE).
  virtual bool HoldsRate() { return false; }

 protected:
  ~ListedPin() = default;
};

class FilterObject final : public StreamingFilter {
 public:
  explicit FilterObject(PKSFILTER filter);
  ~FilterObject();

  // A filter's Create: a FilterObject (pool "PcNw") in the filter's bag and
  // Context.
  static NTSTATUS Attach(PKSFILTER filter);

  // A failed node allocation leaves the pin unlisted.
  void AddCapturePin(ListedPin *pin) { Add(capturePins_, pin); }
  void AddRenderPin(ListedPin *pin) { Add(renderPins_, pin); }
  void RemoveCapturePin(ListedPin *pin) { Remove(capturePins_, pin); }
  void RemoveRenderPin(ListedPin *pin) { Remove(renderPins_, pin); }
  // Some pin of the filter streams; the lock is held while each is asked.
  bool HasStreamingPin() { return AnyPin(&ListedPin::IsStreaming); }
  bool IsStreaming() override { return HasStreamingPin(); }
  bool HoldsRate() override { return AnyPin(&ListedPin::HoldsRate); }

  PKSFILTER Filter() const { return filter_; }
  void AddPin() { InterlockedIncrement(&pinCount_); }
  void RemovePin() { InterlockedDecrement(&pinCount_); }
  LONG PinCount() const { return pinCount_; }

 private:
  struct Node {
    Node *next;
    ListedPin *pin;
  };
  // Some listed pin answers true; the lock is held while each is asked.
  bool AnyPin(bool (ListedPin::*ask)());
  void Add(Node *&head, ListedPin *pin);
  void Remove(Node *&head, ListedPin *pin);

  PKSFILTER filter_;
  LONG pinCount_ = 0;
  Node *capturePins_ = nullptr;
  Node *renderPins_ = nullptr;
  KSPIN_LOCK lock_;
};
