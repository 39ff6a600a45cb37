// The buffer maps createBuffers hands each device: every host buffer's
// halves at its own device's channel, nulls elsewhere, the bytes per half
// in every entry's map.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BufferMaps.h"

namespace {

using Lowlat::BufferSlots;
using Lowlat::ChannelRoute;

// Two devices of 8 inputs and 6 outputs, global channels in entry order.
struct TwoDevices {
  ChannelRoute inputs[16];
  ChannelRoute outputs[12];
  TwoDevices() {
    for (int c = 0; c < 16; ++c) inputs[c] = {c / 8, static_cast<ULONG>(c % 8)};
    for (int c = 0; c < 12; ++c) outputs[c] = {c / 6, static_cast<ULONG>(c % 6)};
  }
};

std::unique_ptr<BufferTable64[][2]> Build(const TwoDevices &devices, const std::vector<LONG> &inputChannels,
                                          void *const *inputBlocks, const std::vector<LONG> &outputChannels,
                                          void *const *outputBlocks, LONG size) {
  auto maps = std::make_unique<BufferTable64[][2]>(4);
  Lowlat::BuildBufferMaps(maps.get(), 4,
                          {devices.inputs, inputChannels.data(), inputBlocks, static_cast<int>(inputChannels.size())},
                          {devices.outputs, outputChannels.data(), outputBlocks,
                           static_cast<int>(outputChannels.size())},
                          size);
  return maps;
}

// The device channels of a map that hold a pair.
std::vector<int> Filled(const BufferTable64 &map) {
  std::vector<int> channels;
  for (ULONG c = 0; c < kBufferTableChannels; ++c)
    if (map.buffers[c][0] || map.buffers[c][1]) channels.push_back(static_cast<int>(c));
  return channels;
}

ULONG64 Address(const void *block, size_t offset = 0) {
  return reinterpret_cast<ULONG64>(static_cast<const BYTE *>(block) + offset);
}

TEST(AsioBufferMapsTest, InputsZeroAndOneOfOneDevice) {
  TwoDevices devices;
  alignas(8) static BYTE blocks[2][2048];
  void *inputBlocks[] = {blocks[0], blocks[1]};
  auto maps = Build(devices, {0, 1}, inputBlocks, {}, nullptr, 256);
  const BufferTable64 &inputs = maps[0][0];
  EXPECT_EQ(Filled(inputs), (std::vector<int>{0, 1}));
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(inputs.buffers[c][0], Address(blocks[c]));
    EXPECT_EQ(inputs.buffers[c][1], Address(blocks[c], 1024)) << "the second half follows the first";
  }
  // In the bytes the kernel reads: the count at offset 1024, then 4 zero bytes.
  BYTE bytes[sizeof(BufferTable64)];
  std::memcpy(bytes, &inputs, sizeof bytes);
  ULONG bytesPerHalf = 0, reserved = 1;
  std::memcpy(&bytesPerHalf, bytes + 1024, 4);
  std::memcpy(&reserved, bytes + 1028, 4);
  EXPECT_EQ(bytesPerHalf, 1024u);
  EXPECT_EQ(reserved, 0u);
  for (int entry = 0; entry < 4; ++entry)
    for (int direction = 0; direction < 2; ++direction) {
      EXPECT_EQ(maps[entry][direction].bytesPerHalf, 1024u) << "every entry's map carries the size";
      if (entry != 0 || direction != 0) {
        EXPECT_TRUE(Filled(maps[entry][direction]).empty());
      }
    }
}

// Global input 7 is device 0's last; global input 8 is device 1's first.
// Outputs route the same way.
TEST(AsioBufferMapsTest, ChannelsOfTwoDevicesGoToTheirOwnDevice) {
  TwoDevices devices;
  alignas(8) static BYTE blocks[4][512];
  void *inputBlocks[] = {blocks[0], blocks[1]};
  void *outputBlocks[] = {blocks[2], blocks[3]};
  auto maps = Build(devices, {8, 7}, inputBlocks, {6, 5}, outputBlocks, 64);
  EXPECT_EQ(Filled(maps[0][0]), std::vector<int>{7});
  EXPECT_EQ(maps[0][0].buffers[7][0], Address(blocks[1]));
  EXPECT_EQ(Filled(maps[1][0]), std::vector<int>{0});
  EXPECT_EQ(maps[1][0].buffers[0][0], Address(blocks[0]));
  EXPECT_EQ(maps[1][0].buffers[0][1], Address(blocks[0], 256));
  EXPECT_EQ(Filled(maps[0][1]), std::vector<int>{5});
  EXPECT_EQ(Filled(maps[1][1]), std::vector<int>{0});
  EXPECT_EQ(maps[1][1].buffers[0][0], Address(blocks[2]));
}

}  // namespace
