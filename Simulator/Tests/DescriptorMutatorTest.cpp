// Mutated descriptor sets: reproducible from the seed, each kind damaging
// the last configuration the way it says, and servable by the device.
#include <gtest/gtest.h>

#include <simulator/DescriptorMutator.h>

#include "DescriptorWalker.h"
#include "TestDevice.h"

using namespace Simulator;
using namespace SimulatorTest;

namespace {

// Generates 200 mutations of a two-configuration set. Equal seeds must give equal kinds and bytes;
// only configuration index 1 may change, and it must change in every mutation. Seed 8 must differ
// from seed 7 in more than 150 of the 200.
TEST(DescriptorMutator, SameSeedSameMutations) {
  DescriptorSet base = BuildTavraDescriptors({.configurationCount = 2});
  auto a = DescriptorMutator(7).Generate(base, 200);
  auto b = DescriptorMutator(7).Generate(base, 200);
  auto c = DescriptorMutator(8).Generate(base, 200);
  size_t differentFromOtherSeed = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].descriptors.configurations, b[i].descriptors.configurations);
    EXPECT_EQ(a[i].descriptors.configurations[0], base.configurations[0]) << "only the last one is damaged";
    EXPECT_NE(a[i].descriptors.configurations[1], base.configurations[1]) << i;
    differentFromOtherSeed += a[i].descriptors.configurations != c[i].descriptors.configurations;
  }
  EXPECT_GT(differentFromOtherSeed, 150u);
}

// Each kind is applied 20 times by one mutator, so successive rounds damage different places. The
// walk's error must be one of the listed texts, where "" means the walk passed.
TEST(DescriptorMutator, EachKindLeavesItsDefect) {
  DescriptorSet base = BuildTavraDescriptors({});
  const auto &original = base.configurations[0];
  struct Case {
    MutationKind kind;
    std::vector<std::string> walkErrors;  // empty: the walk succeeds
  } cases[] = {
      {MutationKind::ZeroLength, {"length below 2"}},
      {MutationKind::OneLength, {"length below 2"}},
      {MutationKind::LengthPastEnd, {"runs past the end"}},
      {MutationKind::TotalLengthShort,
       {"runs past the end", "partial descriptor header", "shorter than a configuration header",
        "wTotalLength differs from the bytes"}},
      {MutationKind::Truncated, {"runs past the end", "partial descriptor header"}},
      {MutationKind::TrailingGarbage, {"", "length below 2", "runs past the end", "partial descriptor header"}},
      {MutationKind::ForeignDescriptor, {""}},
      {MutationKind::DuplicatedDescriptor, {""}},
  };
  DescriptorMutator mutator(1);
  for (const Case &c : cases) {
    for (int round = 0; round < 20; ++round) {
      Mutation m = mutator.Apply(base, c.kind);
      const auto &bytes = m.descriptors.configurations[0];
      ASSERT_NE(bytes, original);
      Walk walk = WalkConfiguration(bytes);
      std::string error = walk.error.value_or("");
      EXPECT_NE(std::find(c.walkErrors.begin(), c.walkErrors.end(), error), c.walkErrors.end())
          << "kind " << int(c.kind) << ": " << error;
      if (c.kind == MutationKind::ZeroLength || c.kind == MutationKind::OneLength ||
          c.kind == MutationKind::LengthPastEnd) {
        // For the three length kinds, the walker must stop exactly at the descriptor the mutator
        // broke.
        EXPECT_EQ(walk.errorOffset, m.offset);
      }
      if (c.kind == MutationKind::ForeignDescriptor) {
        // The inserted descriptor's type must not be interface, endpoint, or a class-specific
        // interface or endpoint type.
        uint8_t type = bytes[m.offset + 1];
        EXPECT_TRUE(type != 4 && type != 5 && type != 0x24 && type != 0x25) << int(type);
      }
    }
  }
}

// A device built on each mutated set must serve the damaged configuration unchanged and still
// accept SET_CONFIGURATION 1.
TEST(DescriptorMutator, DeviceServesEveryMutation) {
  TavraOptions options;
  DescriptorSet base = BuildTavraDescriptors(options);
  for (Mutation &m : DescriptorMutator(3).Generate(base, 100)) {
    SimulatedTavra device(options, m.descriptors);
    const auto &config = m.descriptors.configurations[0];
    // wLength comes from the real size, not from wTotalLength, which a mutation may have damaged.
    uint16_t length = static_cast<uint16_t>(config.size());
    Reply a = Send(device, {0x80, 6, 0, 2, 0, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    EXPECT_EQ(a.data, config);
    EXPECT_EQ(device.SetConfiguration(1, 0), TransferResult::Done(0));
  }
}

}  // namespace
