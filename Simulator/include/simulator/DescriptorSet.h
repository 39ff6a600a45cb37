// Everything GET_DESCRIPTOR can return, as the bytes the device sends.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include <simulator/TavraOptions.h>

namespace Simulator {

struct DescriptorSet {
  std::vector<uint8_t> device;                       // 18 bytes
  std::vector<uint8_t> qualifier;                    // 10 bytes; empty for a full-speed-only device
  std::vector<std::vector<uint8_t>> configurations;  // by index
  std::vector<std::vector<uint8_t>> otherSpeed;      // type 7, by index
  std::map<uint8_t, std::vector<uint8_t>> strings;   // by index; 0 lists the language ids
};

// The Tavra's descriptors for the given options.
DescriptorSet BuildTavraDescriptors(const TavraOptions &options);

// A string descriptor for UTF-16 text.
std::vector<uint8_t> StringDescriptor(std::u16string_view text);

}  // namespace Simulator
