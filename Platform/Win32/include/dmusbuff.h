// The event header of a DirectMusic buffer: each event is the header, then
// cbEvent bytes, the whole padded to a multiple of 8.
#pragma once

#include <winnt.h>

// The event holds parsable MIDI data (a system-exclusive message here).
#define DMUS_EVENT_STRUCTURED 0x00000001

#pragma pack(push, 4)
typedef struct _DMUS_EVENTHEADER {
  DWORD cbEvent;
  DWORD dwChannelGroup;
  LONGLONG rtDelta;
  DWORD dwFlags;
} DMUS_EVENTHEADER, *LPDMUS_EVENTHEADER;
#pragma pack(pop)

static_assert(sizeof(DMUS_EVENTHEADER) == 20);
