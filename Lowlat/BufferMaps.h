// The buffer maps a createBuffers hands the devices: one per device entry and
// direction, in the 1032-byte layout of every build. Each of the host's
// buffers is a block of two halves; its global channel names a device entry
// and that device's own channel, where the block's halves go. Channels
// without a buffer stay null, and every entry's map carries the bytes per
// half, also when it holds no buffer.
#pragma once

#include <windows.h>

#include "PrivatePropertySets.h"

namespace Lowlat {

// Where a global channel lives: its device entry and the device's own
// channel number.
struct ChannelRoute {
  int device = 0;
  ULONG channel = 0;
};

// One direction's buffers: slot k holds global channel `channels[k]` in
// `blocks[k]`; `routes` is indexed by global channel.
struct BufferSlots {
  const ChannelRoute *routes;
  const LONG *channels;
  void *const *blocks;
  int count;
};

// Fills maps[entry][0] (inputs) and maps[entry][1] (outputs) of `entries`
// zeroed maps for buffers of `bufferSize` samples per half.
void BuildBufferMaps(BufferTable64 (*maps)[2], int entries, const BufferSlots &inputs, const BufferSlots &outputs,
                     LONG bufferSize);

}  // namespace Lowlat
