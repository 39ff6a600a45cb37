/*
 * Walks a configuration's bytes from its 9-byte header, one descriptor per bLength step, and stops
 * at the first bad length. It then groups the descriptors by interface descriptor for the tests to
 * query.
 */
#include "DescriptorWalker.h"

namespace SimulatorTest {

std::vector<Walked> InterfaceBlock::OfType(uint8_t type) const {
  std::vector<Walked> found;
  for (const Walked &d : body)
    if (d.type == type) found.push_back(d);
  return found;
}

Walk WalkConfiguration(std::span<const uint8_t> c) {
  Walk walk;
  if (c.size() < 9) {
    walk.error = "shorter than a configuration header";
    return walk;
  }
  walk.totalLength = static_cast<uint16_t>(c[2] | c[3] << 8);
  // Walks up to the smaller of wTotalLength and the real size. For example, with total 200 over
  // 210 bytes it stops at 200, then reports the mismatch.
  size_t end = walk.totalLength < c.size() ? walk.totalLength : c.size();
  size_t at = 0;
  while (at < end) {
    if (end - at < 2) {
      walk.error = "partial descriptor header";
    } else if (c[at] < 2) {
      walk.error = "length below 2";
    } else if (at + c[at] > end) {
      walk.error = "runs past the end";
    }
    if (walk.error) {
      walk.errorOffset = at;
      return walk;
    }
    walk.descriptors.push_back({at, c[at], c[at + 1], c.subspan(at, c[at])});
    at += c[at];
  }
  // A mismatch is reported only after a clean walk, at offset 2 where wTotalLength sits.
  if (walk.totalLength != c.size()) {
    walk.error = "wTotalLength differs from the bytes";
    walk.errorOffset = 2;
  }
  return walk;
}

std::vector<InterfaceBlock> Walk::Interfaces() const {
  std::vector<InterfaceBlock> blocks;
  for (const Walked &d : descriptors) {
    // Descriptors before the first interface, such as the configuration header, belong to no block
    // and are dropped.
    if (d.type == 4)
      blocks.push_back({d, {}});
    else if (!blocks.empty())
      blocks.back().body.push_back(d);
  }
  return blocks;
}

const InterfaceBlock *FindInterface(const std::vector<InterfaceBlock> &blocks, uint8_t number, uint8_t alternate) {
  for (const InterfaceBlock &b : blocks)
    if (b.Number() == number && b.Alternate() == alternate) return &b;
  return nullptr;
}

}  // namespace SimulatorTest
