// Faults a test injects into the control pipe: each rule matches setup
// packets and misbehaves for a number of matching requests (or for good).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <simulator/Transfer.h>

namespace Simulator {

// The bits of each field under its mask must equal the wanted bits.
struct RequestMatch {
  uint8_t requestType = 0;
  uint8_t requestTypeMask = 0;
  uint8_t request = 0;
  uint8_t requestMask = 0;
  uint16_t value = 0;
  uint16_t valueMask = 0;
  uint16_t index = 0;
  uint16_t indexMask = 0;

  bool Matches(const SetupPacket &setup) const;

  // Type, request, value and index all equal (the length is free).
  static RequestMatch Exactly(const SetupPacket &setup);
  // GET_DESCRIPTOR of one descriptor type, any index.
  static RequestMatch Descriptor(uint8_t type);
  static RequestMatch SetInterface(uint8_t interface);
  // A class request to one entity of an interface (wIndex = entity << 8 | interface).
  static RequestMatch ClassEntity(uint8_t entity, uint8_t interface, bool setOnly);
};

enum class FaultAction {
  Stall,
  NoAnswer,
  ShortAnswer,  // an IN answer cut to half its length
  WrongType,    // an IN answer whose second byte (bDescriptorType) is changed
  Unplug        // the device vanishes instead of answering
};

struct FaultRule {
  static constexpr uint32_t Always = UINT32_MAX;
  RequestMatch match;
  FaultAction action = FaultAction::Stall;
  uint32_t count = Always;
};

class FaultPlan {
 public:
  void Add(FaultRule rule) { rules_.push_back(rule); }
  void Clear() { rules_.clear(); }
  // The action of the first live rule that matches, using one of its counts.
  std::optional<FaultAction> Take(const SetupPacket &setup);

 private:
  std::vector<FaultRule> rules_;
};

}  // namespace Simulator
