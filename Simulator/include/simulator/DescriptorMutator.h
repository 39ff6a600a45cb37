// Mutated descriptor sets for fuzzing a descriptor parser: each mutation
// damages the last configuration descriptor (the one a host keeps) in one
// way. The same seed gives the same mutations on every machine.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <simulator/DescriptorSet.h>

namespace Simulator {

enum class MutationKind {
  ByteChanged,           // any byte, wTotalLength and header included
  ZeroLength,            // a descriptor's bLength becomes 0
  OneLength,             // ... 1
  LengthPastEnd,         // a descriptor runs past wTotalLength
  LengthShrunk,          // a descriptor claims fewer bytes than it has
  TotalLengthShort,      // wTotalLength cuts into the descriptors
  TrailingGarbage,       // random bytes appended and counted in wTotalLength
  Truncated,             // bytes cut off and wTotalLength set to what is left
  ForeignDescriptor,     // a descriptor of an unexpected type inserted
  DuplicatedDescriptor,  // a descriptor repeated
  TypeChanged            // a descriptor's bDescriptorType replaced
};
constexpr int MutationKindCount = 11;

struct Mutation {
  MutationKind kind;
  size_t offset;  // where in the configuration descriptor the damage starts
  DescriptorSet descriptors;
};

class DescriptorMutator {
 public:
  explicit DescriptorMutator(uint32_t seed) : random_(seed) {}

  // The last configuration must start with a whole configuration header
  // (bLength 9 or more) and hold a descriptor after it; std::invalid_argument
  // when it does not, or when a descriptor the kind needs is missing.
  Mutation Apply(const DescriptorSet &base, MutationKind kind);
  // `count` mutations of kinds drawn in turn from the seed.
  std::vector<Mutation> Generate(const DescriptorSet &base, size_t count);

 private:
  size_t Below(size_t n) { return n == 0 ? 0 : random_() % n; }

  std::mt19937 random_;
};

}  // namespace Simulator
