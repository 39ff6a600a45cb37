// What the bus hands the device and what the device answers. Time only ever
// enters as an argument, so the device is deterministic and owns no thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <simulator/UsbDescriptors.h>

namespace Simulator {

// Bus time in 100-ns units, the kernel's interrupt-time unit.
using BusTime = int64_t;
constexpr BusTime BusTimePerMillisecond = 10'000;

enum class UsbSpeed { Full, High };

// The 8-byte SETUP stage of a control transfer.
struct SetupPacket {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;

  static SetupPacket FromBytes(std::span<const uint8_t, 8> bytes);
  std::array<uint8_t, 8> Bytes() const;
  bool IsIn() const { return (requestType & Usb::DirectionIn) != 0; }
  uint8_t Type() const { return requestType & Usb::TypeMask; }
  uint8_t Recipient() const { return requestType & Usb::RecipientMask; }
  bool operator==(const SetupPacket &) const = default;
};

enum class Outcome {
  Completed,  // data stage done, `length` bytes moved
  Stall,      // the device refused the request or the endpoint is halted
  Nak,        // an IN endpoint with nothing to send now; the bus retries later
  NoAnswer,   // the device never answers; the bus times the request out
  DeviceGone  // unplugged
};

struct TransferResult {
  Outcome outcome = Outcome::Completed;
  uint32_t length = 0;

  static TransferResult Done(uint32_t n) { return {Outcome::Completed, n}; }
  static TransferResult Stalled() { return {Outcome::Stall, 0}; }
  bool operator==(const TransferResult &) const = default;
};

}  // namespace Simulator
