// A run-time MIDI filter's descriptors and identity: which ports it carries
// (an input port, an output port or both, on one cable) and its KS factory.
// The filter descriptor of each of the three layouts is constant:
//
// | layout | categories             | pins                                    |
// |--------|------------------------|-----------------------------------------|
// | input  | AUDIO, CAPTURE         | 0 bridge, 1 MIDI-in                     |
// | output | AUDIO, RENDER          | 0 MIDI-out, 1 DirectMusic-out, 2 bridge |
// | both   | AUDIO, RENDER, CAPTURE | 0-2 as output, 3 bridge, 4 MIDI-in      |
//
// Each synthesizer node (one per output side) answers the filter's synth
// properties (MidiFilter.h). The set lives in its factory's object bag.
#pragma once

#include <ks.h>

class MidiFilterDescriptorSet {
 public:
  enum Direction : ULONG { Input = 0, Output = 1, Both = 2 };
  static constexpr LONG NoPort = -1;

  // {456DC892-44B5-4220-9C43-87697C5A097C}: the reference GUID of every MIDI
  // filter descriptor, by which the device's MIDI factories are told from
  // its others.
  static const GUID &Reference();
  // The filter descriptor of a layout.
  static const KSFILTER_DESCRIPTOR &FilterOf(Direction direction);
  // Pool "PcNw"; null without memory.
  static MidiFilterDescriptorSet *Build(Direction direction, LONG inputPort, LONG outputPort);
  // Deletes a set (the factory bag's free routine).
  static void Free(PVOID set);

  // The id of the MIDI-in pin: 1 for an input filter, 4 for one of both
  // directions; none (-1) for an output filter.
  static LONG InputPinOf(Direction direction);

  const KSFILTER_DESCRIPTOR *Filter() const { return &FilterOf(direction); }

  Direction direction = Input;
  LONG inputPort = NoPort;
  LONG outputPort = NoPort;
  // The KS factory, null until registered; whether its interfaces are on.
  PKSFILTERFACTORY factory = nullptr;
  UCHAR claimed = 0;
};
