// The records the whole driver passes around: what the device streams (the
// capabilities record with its channel tables and stream layouts), the MIDI
// port record and the interface selection. Records are copied by value; their
// pointers lead to constant tables that outlive every copy.
#pragma once

#include <wdm.h>

// FourCC channel kinds.
constexpr ULONG ChannelKindLine = 0x6C696E65;         // 'line'
constexpr ULONG ChannelKindSpdif = 0x73706466;        // 'spdf'
constexpr ULONG ChannelKindSpdifOutput = 0x7370646F;  // 'spdo'

// Eight u32 per direction.
struct StreamLayout {
  ULONG blockTotal;
  ULONG blocksPerFrame;
  ULONG blockStride;
  ULONG firstOffset;
  ULONG channelsPerBlock;
  ULONG extraChannelsPerBlock;
  ULONG bytesPerSample;
  LONG sampleFormatCode;
};
static_assert(sizeof(StreamLayout) == 32);

struct ChannelTable {
  ULONG channelCount;
  const ULONG *kinds;
  const WCHAR *const *names;
  ULONG channelGroupCount;
  // First channel of each group in the device's stream layout.
  const LONG *groupDeviceOffsets;
  const ULONG *groupSizes;
  // 0: channels pair up into stereo filters automatically.
  ULONG filterGroupCount;
  const void *reserved;
  const ULONG *filterGroupChannelCounts;
  const GUID *const *filterGroupPinNames;
  const WCHAR *const *filterGroupLabels;
};

// Copied with the record; nothing in the driver depends on it.
struct CapabilitiesTrailer {
  ULONG version;
  const ULONG *rates;
  const ULONG *playbackOffsets;
  const ULONG *minimumPeriods;
  ULONG values[10];
};
static_assert(sizeof(CapabilitiesTrailer) == 72);

constexpr ULONG MaximumRateCount = 4;

struct CapabilitiesRecord {
  ULONG configurationId;
  // Fallback record: no audio streams, no rings, empty maps.
  BYTE noAudio;
  // A rebuild of the audio filters keeps the existing factories enabled.
  BYTE keepFactories;
  ULONG maximumBufferFrames;
  ULONG maximumPeriodFrames;
  ULONG rateCount;
  const ULONG *rates;
  const ULONG *playbackOffsets;
  const ULONG *minimumPeriods;
  ChannelTable input;
  ChannelTable output;
  StreamLayout inputLayout;
  StreamLayout outputLayout;
  CapabilitiesTrailer trailer;

  // Every user compares ids: work for another configuration is stale.
  bool IsSameConfiguration(const CapabilitiesRecord &other) const { return configurationId == other.configurationId; }
  // Turns the record into the no-audio fallback: both channel tables empty.
  void MakeNoAudio();
};

struct MidiPortRecord {
  ULONG id;
  ULONG inputPortCount;
  const WCHAR *const *inputPortNames;
  const ULONG *inputCableIds;
  ULONG outputPortCount;
  const WCHAR *const *outputPortNames;
  const ULONG *outputCableIds;
};

struct InterfaceSelection {
  ULONG reserved;
  ULONG value;
  // Alternate setting per interface number 0 to 7; 0 leaves it alone.
  UCHAR alternateSettings[8];
};
static_assert(sizeof(InterfaceSelection) == 16);

// The product's MIDI ports and interface selection.
extern const MidiPortRecord DefaultMidiPortRecord;
extern const InterfaceSelection DefaultInterfaceSelection;
