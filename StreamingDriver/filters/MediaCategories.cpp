/*
 * Builds the table of pin-name GUIDs at compile time: the named entries come from a fixed list,
 * and the line-pair entries are generated with consecutive first fields. PinName and DisplayName
 * index the same order, so an entry's GUID and its name correspond. Register walks every entry and
 * writes its values under a key named by its GUID.
 */
#include "MediaCategories.h"

#include <array>

#include "WideStrings.h"

namespace MediaCategories {

namespace {

// Every entry shares the third field and the last eight bytes, so only the first two fields tell
// entries apart.
constexpr GUID Named(ULONG data1, USHORT data2) {
  return {data1, data2, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}};
}

struct NamedEntry {
  GUID guid;
  const WCHAR *name;
};

// Entry 10 repeats entry 9's text: the product has always shown it so.
constexpr NamedEntry NamedEntries[FirstLinePair] = {
    {Named(0x6E7982E0, 0x055C), u"Multichannel"}, {Named(0x6E7982E1, 0x055C), u"Line 1/2"},
    {Named(0x6E7982E2, 0x055C), u"Line 3/4"},     {Named(0x6E7982E3, 0x055C), u"Line 5/6"},
    {Named(0x6E7982E4, 0x055C), u"Line 7/8"},     {Named(0x6E7982EC, 0x055C), u"Line 9/10"},
    {Named(0x6E7982E5, 0x055C), u"ADAT"},         {Named(0x6E7982E6, 0x055C), u"S/PDIF"},
    {Named(0x6E7982E7, 0x055C), u"Monitor"},      {Named(0x6E7982E8, 0x055C), u"ADAT (1)"},
    {Named(0x6E7982E9, 0x055C), u"ADAT (1)"},     {Named(0x6E7982EA, 0x055C), u"ADAT (3)"},
    {Named(0x6E7982EB, 0x055C), u"ADAT (4)"},     {Named(0x6E7982EB, 0x155C), u"Output"},
    {Named(0x6E7982EB, 0x255C), u"Input"},        {Named(0x6E7982E0, 0x2550), u"Reamp Out 1/2"},
    {Named(0x6E7982E1, 0x2550), u"Main Out 1/2"}, {Named(0x6E7982E2, 0x2550), u"Guitar In"},
    {Named(0x6E7982E3, 0x2550), u"Mic In"},       {Named(0x6E7982E4, 0x2550), u"Rig In"},
    {Named(0x6E7982E5, 0x2550), u"Line In"},      {Named(0x6E798300, 0x055C), u"Multichannel"},
};

// The line pairs continue after the named entries with data1 counting up. For example, index 22
// gets 0x6E798400 and index 53 gets 0x6E798400 + 31 = 0x6E79841F.
constexpr std::array<GUID, Count> MakeGuids() {
  std::array<GUID, Count> guids{};
  for (ULONG i = 0; i < FirstLinePair; ++i) guids[i] = NamedEntries[i].guid;
  for (ULONG n = 0; n < LinePairs; ++n) guids[FirstLinePair + n] = Named(0x6E798400 + n, 0x055C);
  return guids;
}

constexpr std::array<GUID, Count> Guids = MakeGuids();

}  // namespace

// An index of Count or more yields null rather than reading past the table.
const GUID *PinName(ULONG index) { return index < Count ? &Guids[index] : nullptr; }

void DisplayName(ULONG index, WCHAR (&name)[64]) {
  if (index < FirstLinePair)
    CopyWideString(name, sizeof name, NamedEntries[index].name);
  else
    FormatWideString(name, sizeof name, u"Line %u/%u", 2 * (index - FirstLinePair) + 1, 2 * (index - FirstLinePair) + 2);
}

void Register() {
  PAGED_CODE();
  for (ULONG i = 0; i < Count; ++i) {
    const GUID &guid = Guids[i];
    WCHAR path[80];
    // The path is relative to the Control key that RTL_REGISTRY_CONTROL names. It is 17 characters
    // of prefix plus a 38-character braced GUID, which fits the 80-character buffer.
    FormatWideString(path, sizeof path, u"\\MediaCategories\\{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                     guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                     guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    WCHAR name[64];
    DisplayName(i, name);
    // The length is counted so that the REG_SZ size includes the terminating null.
    ULONG chars = 0;
    while (name[chars] != 0) ++chars;
    // Statuses of both writes are dropped, so a failed entry does not stop the ones after it.
    RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Name", REG_SZ, name, (chars + 1) * sizeof(WCHAR));
    ULONG display = 0;
    RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Display", REG_BINARY, &display, sizeof display);
  }
}

}  // namespace MediaCategories
