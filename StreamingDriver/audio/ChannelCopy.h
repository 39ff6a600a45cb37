// Converting copies between two sets of buffers whose frames are described by
// channel maps. Buffer i of a set carries channels i*T .. i*T+T-1 of the set's
// channel numbering, T being its map's total channels.
#pragma once

#include <winerror.h>

#include "ChannelMap.h"

HRESULT CopyChannels(void *const *destinations, ULONG destinationCount, const ChannelMap &destinationMap,
                     ULONG firstDestinationChannel, ULONG destinationFrameOffset, const void *const *sources,
                     ULONG sourceCount, const ChannelMap &sourceMap, ULONG firstSourceChannel, ULONG sourceFrameOffset,
                     ULONG channelCount, ULONG frames, bool mix);

// One buffer to one buffer. Refuses channel ranges and layouts whose samples
// would lie outside a frame, so a malformed map cannot reach past a buffer.
HRESULT ConvertChannelRange(void *destination, const void *source, const ChannelMap &sourceMap,
                            const ChannelMap &destinationMap, ULONG firstSourceChannel, ULONG firstDestinationChannel,
                            ULONG channelCount, ULONG frames, bool mix);
