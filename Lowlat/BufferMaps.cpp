/*
 * Writes each buffer's two half addresses into its device entry's map, then the same half size
 * into every entry's map.
 */
#include "BufferMaps.h"

namespace Lowlat {

void BuildBufferMaps(BufferTable64 (*maps)[2], int entries, const BufferSlots &inputs, const BufferSlots &outputs,
                     LONG bufferSize) {
  // Samples are LONG, so bufferSize 256 gives 1024 bytes per half, and the second half starts 1024
  // bytes into the block.
  const ULONG bytesPerHalf = static_cast<ULONG>(bufferSize) * sizeof(LONG);
  for (int direction = 0; direction < 2; ++direction) {
    const BufferSlots &slots = direction == 0 ? inputs : outputs;
    for (int k = 0; k < slots.count; ++k) {
      const ChannelRoute &route = slots.routes[slots.channels[k]];
      ULONG64(&pair)[2] = maps[route.device][direction].buffers[route.channel];
      pair[0] = reinterpret_cast<ULONG64>(slots.blocks[k]);
      pair[1] = reinterpret_cast<ULONG64>(static_cast<BYTE *>(slots.blocks[k]) + bytesPerHalf);
    }
    for (int entry = 0; entry < entries; ++entry) maps[entry][direction].bytesPerHalf = bytesPerHalf;
  }
}

}  // namespace Lowlat
