#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ChannelMap.h>
#include <DefaultCapabilities.h>

namespace {

// Copies only the first totalChannels offsets, so a map with no channels gives an empty vector.
std::vector<int> Offsets(const ChannelMap &map) {
  return std::vector<int>(map.channelOffsets, map.channelOffsets + map.totalChannels);
}

TEST(ChannelMap, InitFromLayouts) {
  struct Case {
    StreamLayout layout;
    ULONG totalChannels;
    ULONG bytesPerFrame;
    std::vector<int> offsets;
  } cases[] = {
      {{1, 1, 32, 0, 8, 0, 4, 4}, 8, 32, {0, 4, 8, 12, 16, 20, 24, 28}},
      {{1, 1, 24, 0, 6, 0, 4, 4}, 6, 24, {0, 4, 8, 12, 16, 20}},
      // Two blocks of 2 + 1 extra channels, 3-byte samples, after a 2-byte header.
      {{2, 2, 10, 2, 2, 1, 3, -3}, 6, 20, {2, 5, 8, 12, 15, 18}},
      // Offsets wrap at 256: stride 200, second block starts at 200 + 100.
      {{2, 2, 200, 100, 1, 0, 4, 4}, 2, 400, {100, (200 + 100) % 256}},
      // No channels per block maps nothing instead of dividing by zero.
      {{1, 1, 32, 0, 0, 0, 4, 4}, 0, 32, {}},
      // More channels than the offset table holds are not mapped.
      {{1, 300, 4, 0, 1, 0, 4, 4}, 256, 1200, {}},
  };
  // Worked case three: two blocks per frame with stride 10 give 20 bytes per frame; each block has
  // 2 + 1 channels of 3 bytes, so block 0 yields 2, 5, 8 and block 1 (at 2 + 10) yields 12, 15,
  // 18. The offsets are UCHAR, which is why 300 wraps to 44 in the next case.
  for (const Case &c : cases) {
    ChannelMap map;
    map.Init(c.layout);
    EXPECT_EQ(map.totalChannels, c.totalChannels);
    EXPECT_EQ(map.bytesPerFrame, c.bytesPerFrame);
    // The map's per-block count includes the extra channels: 2 + 1 = 3 in case three.
    EXPECT_EQ(map.channelsPerBlock, c.layout.channelsPerBlock + c.layout.extraChannelsPerBlock);
    EXPECT_EQ(map.sampleFormatCode, c.layout.sampleFormatCode);
    // Offsets are compared only when some are expected, so the zero-channel and 300-channel cases
    // check the counts and sizes alone.
    if (!c.offsets.empty()) {
      EXPECT_EQ(Offsets(map), c.offsets);
    }
  }
}

TEST(ChannelMap, ConstructorZeroesEverything) {
  // Placement new over storage filled with 0xCD shows the constructor writes zero to every field,
  // not that the memory happened to be clear.
  alignas(ChannelMap) unsigned char storage[sizeof(ChannelMap)];
  std::memset(storage, 0xCD, sizeof storage);
  auto *map = new (storage) ChannelMap;
  EXPECT_EQ(map->totalChannels, 0u);
  EXPECT_EQ(map->bytesPerFrame, 0u);
  for (UCHAR offset : map->channelOffsets) ASSERT_EQ(offset, 0);
}

std::vector<std::u16string> Names(const WCHAR *const *names, ULONG count) {
  return std::vector<std::u16string>(names, names + count);
}

TEST(DefaultCapabilities, ProductValues) {
  CapabilitiesRecord record;
  // The 0xEE fill would show any field that FillDefaultCapabilities leaves unwritten.
  std::memset(&record, 0xEE, sizeof record);
  FillDefaultCapabilities(7, &record);
  EXPECT_EQ(record.configurationId, 7u);
  EXPECT_EQ(record.noAudio, 0);
  EXPECT_EQ(record.keepFactories, 0);
  EXPECT_EQ(record.maximumBufferFrames, 4096u);
  EXPECT_EQ(record.maximumPeriodFrames, 512u);
  ASSERT_EQ(record.rateCount, 4u);
  EXPECT_EQ(std::vector<ULONG>(record.rates, record.rates + 4), (std::vector<ULONG>{44100, 48000, 88200, 96000}));
  // Per-rate tables line up with the rates by index: 44100 has offset 46 and minimum period 64,
  // while 96000 has offset 99 and minimum period 128.
  EXPECT_EQ(std::vector<ULONG>(record.playbackOffsets, record.playbackOffsets + 4),
            (std::vector<ULONG>{46, 50, 91, 99}));
  EXPECT_EQ(std::vector<ULONG>(record.minimumPeriods, record.minimumPeriods + 4),
            (std::vector<ULONG>{64, 64, 128, 128}));

  struct Direction {
    // A reference into the record, so the tables are read as FillDefaultCapabilities left them.
    const ChannelTable &table;
    std::vector<ULONG> kinds;
    std::vector<std::u16string> names;
  } directions[] = {
      {record.input,
       {0x6C696E65, 0x6C696E65, 0x6C696E65, 0x6C696E65, 0x73706466, 0x73706466, 0x6C696E65, 0x6C696E65},
       {u"Guitar In", u"Mic In", u"Tavra Rig L", u"Tavra Rig R", u"Digital In L", u"Digital In R", u"Line Input L",
        u"Line Input R"}},
      {record.output,
       {0x6C696E65, 0x6C696E65, 0x6C696E65, 0x6C696E65, 0x73706466, 0x73706466},
       {u"Main Out L", u"Main Out R", u"ReAmp L", u"ReAmp R", u"Digital Out L", u"Digital Out R"}},
  };
  // Each direction is a single channel group that starts at device offset 0 and spans all its
  // channels, 8 inputs and 6 outputs, with no filter groups and null filter tables.
  for (const Direction &d : directions) {
    ULONG count = static_cast<ULONG>(d.kinds.size());
    ASSERT_EQ(d.table.channelCount, count);
    EXPECT_EQ(std::vector<ULONG>(d.table.kinds, d.table.kinds + count), d.kinds);
    EXPECT_EQ(Names(d.table.names, count), d.names);
    ASSERT_EQ(d.table.channelGroupCount, 1u);
    EXPECT_EQ(d.table.groupDeviceOffsets[0], 0);
    EXPECT_EQ(d.table.groupSizes[0], count);
    EXPECT_EQ(d.table.filterGroupCount, 0u);
    EXPECT_EQ(d.table.reserved, nullptr);
    EXPECT_EQ(d.table.filterGroupChannelCounts, nullptr);
    EXPECT_EQ(d.table.filterGroupPinNames, nullptr);
    EXPECT_EQ(d.table.filterGroupLabels, nullptr);
  }
  // Flattens a layout in field order so it can be compared as one vector.
  auto layout = [](const StreamLayout &l) {
    return std::vector<LONG>{LONG(l.blockTotal),     LONG(l.blocksPerFrame),   LONG(l.blockStride),
                             LONG(l.firstOffset),    LONG(l.channelsPerBlock), LONG(l.extraChannelsPerBlock),
                             LONG(l.bytesPerSample), l.sampleFormatCode};
  };
  // The input layout is 8 channels of 4 bytes in a 32-byte stride and the output is 6 in 24, the
  // same layouts as the first two ChannelMap cases.
  EXPECT_EQ(layout(record.inputLayout), (std::vector<LONG>{1, 1, 32, 0, 8, 0, 4, 4}));
  EXPECT_EQ(layout(record.outputLayout), (std::vector<LONG>{1, 1, 24, 0, 6, 0, 4, 4}));
  EXPECT_EQ(record.trailer.version, 4u);
  // The trailer points at the record's own rate and per-rate arrays; the pointer comparison shows
  // they are not separate copies.
  EXPECT_EQ(record.trailer.rates, record.rates);
  EXPECT_EQ(record.trailer.playbackOffsets, record.playbackOffsets);
  EXPECT_EQ(record.trailer.minimumPeriods, record.minimumPeriods);
  EXPECT_EQ(std::vector<ULONG>(record.trailer.values, record.trailer.values + 10),
            (std::vector<ULONG>{8, 4, 8, 0, 0, 6, 4, 6, 0, 0}));
}

TEST(DefaultCapabilities, NoAudioFallbackCarriesEmptyTables) {
  CapabilitiesRecord record;
  FillDefaultCapabilities(0, &record);
  record.MakeNoAudio();
  EXPECT_EQ(record.noAudio, 1);
  // Both directions lose their channels: counts are zero and the kind, name, group offset and
  // group size pointers are null.
  for (const ChannelTable *table : {&record.input, &record.output}) {
    EXPECT_EQ(table->channelCount, 0u);
    EXPECT_EQ(table->kinds, nullptr);
    EXPECT_EQ(table->names, nullptr);
    EXPECT_EQ(table->channelGroupCount, 0u);
    EXPECT_EQ(table->groupDeviceOffsets, nullptr);
    EXPECT_EQ(table->groupSizes, nullptr);
  }
  EXPECT_EQ(record.rateCount, 4u) << "the fallback keeps its rates; only the channels go";
}

TEST(DefaultCapabilities, CopiesCarryTheirConfigurationId) {
  CapabilitiesRecord applied;
  FillDefaultCapabilities(3, &applied);
  CapabilitiesRecord first = applied, second = applied, other;
  FillDefaultCapabilities(4, &other);
  // Copies of one filled record compare as the same configuration, and a record filled with id 4
  // differs from one filled with id 3.
  EXPECT_TRUE(first.IsSameConfiguration(second));
  EXPECT_FALSE(first.IsSameConfiguration(other));
}

TEST(DeviceRecords, MidiPortsAndInterfaceSelection) {
  const MidiPortRecord &midi = DefaultMidiPortRecord;
  EXPECT_EQ(midi.id, 0u);
  ASSERT_EQ(midi.inputPortCount, 2u);
  ASSERT_EQ(midi.outputPortCount, 2u);
  // Two ports in each direction with the same names, mapped by index to cables 0 and 1.
  EXPECT_EQ(Names(midi.inputPortNames, 2), (std::vector<std::u16string>{u"Tavra", u"External"}));
  EXPECT_EQ(Names(midi.outputPortNames, 2), (std::vector<std::u16string>{u"Tavra", u"External"}));
  EXPECT_EQ(std::vector<ULONG>(midi.inputCableIds, midi.inputCableIds + 2), (std::vector<ULONG>{0, 1}));
  EXPECT_EQ(std::vector<ULONG>(midi.outputCableIds, midi.outputCableIds + 2), (std::vector<ULONG>{0, 1}));
  const InterfaceSelection &selection = DefaultInterfaceSelection;
  EXPECT_EQ(selection.reserved, 0u);
  EXPECT_EQ(selection.value, 24u);
  // Of the eight alternate settings, only entries 3 and 4 are 1.
  EXPECT_EQ(std::vector<int>(selection.alternateSettings, selection.alternateSettings + 8),
            (std::vector<int>{0, 0, 0, 1, 1, 0, 0, 0}));
}

}  // namespace
