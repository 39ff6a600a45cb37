// The interfaces, alternate settings and endpoints of one configuration, as
// the device itself knows them (read from its own well-formed descriptors).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Simulator {

struct EndpointInfo {
  uint8_t address = 0;
  uint8_t attributes = 0;
  uint16_t maxPacket = 0;
  uint8_t interval = 0;
  uint8_t TransferType() const { return attributes & 0x03; }
};

struct InterfaceInfo {
  uint8_t number = 0;
  uint8_t alternate = 0;
  uint8_t interfaceClass = 0;
  uint8_t subclass = 0;
  uint8_t protocol = 0;
  std::vector<EndpointInfo> endpoints;
};

class ConfigurationLayout {
 public:
  // Stops at the first descriptor whose length is below 2 or runs past the
  // data or wTotalLength.
  static ConfigurationLayout Parse(std::span<const uint8_t> configuration);

  uint8_t Value() const { return value_; }
  const InterfaceInfo *Find(uint8_t number, uint8_t alternate) const;
  // Interface numbers in descriptor order, each once.
  std::vector<uint8_t> Numbers() const;
  const std::vector<InterfaceInfo> &Interfaces() const { return interfaces_; }

 private:
  uint8_t value_ = 0;
  std::vector<InterfaceInfo> interfaces_;
};

}  // namespace Simulator
