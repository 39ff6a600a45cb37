// Which audio filters a capabilities record asks for: the channel groups of
// each direction as stereo (or explicitly grouped) filters, then one
// multichannel filter per direction with 3 or more channels. Each wanted
// filter is handed to the sink as an AudioFilterDefinition, in the order
// render groups, capture groups, render multichannel, capture multichannel.
//
// Names go into the 64-character friendly-name field; a name that does not
// fit falls back to a shorter form ("Zarn Tavra Stereo Out 1-2", then
// "Zarn Tavra Out 1-2", then "Tavra Out 1-2"). No filter reaches past its
// direction's channel table: with automatic pairs a lone last channel of an
// odd count gets no group filter of its own (the multichannel filter
// carries it), and an explicit group is cut at the table's end.
#pragma once

#include "AudioFilterDefinition.h"
#include "DeviceRecords.h"

namespace AudioFilterPlan {

// The maker word of every name.
inline constexpr WCHAR Maker[] = u"Zarn";

// Channel kinds of the capabilities tables.
constexpr ULONG KindLine = 0x6C696E65;        // 'line'
constexpr ULONG KindSpdif = 0x73706466;       // 'spdf'
constexpr ULONG KindSpdifOther = 0x7370646F;  // 'spdo'

class Sink {
 public:
  virtual void Want(const AudioFilterDefinition &definition) = 0;

 protected:
  ~Sink() = default;
};

struct Product {
  ULONG wdmVersion;
  // UsbAudioDevice::GetLayoutLimits's first number.
  ULONG layoutValue;
  const WCHAR *name;  // UsbAudioDevice::GetProductNameW
};

// Every filter of the record, enabled on create, with the record's first to
// last rate as range.
void PlanAudioFilters(const CapabilitiesRecord &record, const Product &product, Sink &sink);

}  // namespace AudioFilterPlan
