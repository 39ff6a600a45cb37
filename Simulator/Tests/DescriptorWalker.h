// A descriptor walker written for the tests, apart from the device's own
// reading of its layout: it checks lengths against wTotalLength and groups the
// descriptors by interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace SimulatorTest {

struct Walked {
  size_t offset;
  uint8_t length;
  uint8_t type;
  std::span<const uint8_t> bytes;
  uint8_t Subtype() const { return bytes.size() > 2 ? bytes[2] : 0; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
};

struct InterfaceBlock {
  Walked interface;
  std::vector<Walked> body;  // everything after the interface descriptor up to the next one
  uint8_t Number() const { return interface.bytes[2]; }
  uint8_t Alternate() const { return interface.bytes[3]; }
  uint8_t Endpoints() const { return interface.bytes[4]; }
  uint8_t Class() const { return interface.bytes[5]; }
  uint8_t Subclass() const { return interface.bytes[6]; }
  uint8_t Protocol() const { return interface.bytes[7]; }
  std::vector<Walked> OfType(uint8_t type) const;
};

struct Walk {
  std::vector<Walked> descriptors;
  std::optional<std::string> error;  // why the walk stopped early
  size_t errorOffset = 0;
  uint16_t totalLength = 0;

  std::vector<InterfaceBlock> Interfaces() const;
};

const InterfaceBlock *FindInterface(const std::vector<InterfaceBlock> &blocks, uint8_t number, uint8_t alternate);

Walk WalkConfiguration(std::span<const uint8_t> configuration);

}  // namespace SimulatorTest
