// Run-time MIDI filter factories, from the MIDI engine's port record (at
// PASSIVE_LEVEL, at every start): an output port and the first input port
// on the same cable make one factory of both directions; the other ports
// one factory each. For the product (two cables, both directions) that is
// two factories, "Tavra" and "External". A factory of both directions is
// named after its output port (the two names are equal for the product).
//
// A factory is registered like an audio one: reference string and
// interface keys from its name, free-on-stop, interfaces enabled at once.
#pragma once

#include <ks.h>

#include "DeviceRecords.h"
#include "MidiFilterDescriptorSet.h"

class DeviceContext;

namespace MidiFilterFactory {

// One factory to create.
struct Plan {
  MidiFilterDescriptorSet::Direction direction;
  LONG inputPort;
  LONG outputPort;
  const WCHAR *name;
};

class Sink {
 public:
  virtual void Want(const Plan &plan) = 0;

 protected:
  ~Sink() = default;
};

// The factories of a port record, in creation order: for each output port
// (with its input partner), then each input port no output port shares a
// cable with.
void PlanMidiFilters(const MidiPortRecord &record, Sink &sink);
// Creates and registers the factory (nothing for two absent ports); false
// when building or registering failed, with nothing published.
bool CreateAll(DeviceContext &context, MidiFilterDescriptorSet::Direction direction, LONG inputPort, LONG outputPort,
               const WCHAR *name);

}  // namespace MidiFilterFactory
