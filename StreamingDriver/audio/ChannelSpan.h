// A run of consecutive wire channels of the device's stream layout. A stream's
// client channels 0, 1, ... map in order onto consecutive spans.
#pragma once

#include <wdm.h>

struct ChannelSpan {
  ULONG firstWireChannel;
  ULONG channelCount;
};
static_assert(sizeof(ChannelSpan) == 8);
