// The pin-name GUIDs the driver names its filters' pins with, and their
// display names, which it writes under
// HKLM\System\CurrentControlSet\Control\MediaCategories\{GUID} (Windows 6.0
// and later) so that the audio stack shows them. 54 entries: 22 named ones,
// then the 32 stereo line pairs "Line 1/2" to "Line 63/64".
#pragma once

#include <wdm.h>

namespace MediaCategories {

constexpr ULONG Count = 54;
constexpr ULONG Spdif = 7;
constexpr ULONG Multichannel = 21;
constexpr ULONG FirstLinePair = 22;
constexpr ULONG LinePairs = 32;

// Entry `index` (below Count); the pointer lasts as long as the driver.
const GUID *PinName(ULONG index);
// The display name of entry `index` into `name` (64 characters do).
void DisplayName(ULONG index, WCHAR (&name)[64]);
// Writes "Name" (REG_SZ) and "Display" (REG_BINARY, 4 zero bytes) of every
// entry, in order (PASSIVE_LEVEL); failures are ignored.
void Register();

}  // namespace MediaCategories
