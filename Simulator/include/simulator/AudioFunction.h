// The audio function's class requests: USB Audio 2.0 clock source and clock
// selector controls and the MEM spaces of the monitor units on the
// AudioControl interface, or USB Audio 1.0 endpoint sampling frequency; and
// the class reset the driver sends to interface 6.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include <simulator/ClockDomain.h>
#include <simulator/TavraOptions.h>
#include <simulator/Transfer.h>

namespace Simulator {

class AudioFunction {
 public:
  static constexpr uint16_t ResetInterface = 6;
  static constexpr size_t MonitorModeBytes = 16;
  static constexpr size_t MonitorMixerBytes = 0x200;

  AudioFunction(AudioClassVersion version, uint32_t initialRate);

  // A class request to an interface or an endpoint of the configured device.
  // IN data goes to `data` (never more than wLength or its size); OUT data
  // is the first wLength bytes of `data`.
  TransferResult Request(const SetupPacket &setup, std::span<uint8_t> data, BusTime now);

  ClockDomain &Clock() { return clock_; }
  const ClockDomain &Clock() const { return clock_; }
  uint8_t MonitorMode() const { return monitorMode_[0]; }
  // The two gain words the host wrote for an input channel (1/256 dB).
  std::pair<int16_t, int16_t> MonitorGains(uint32_t channel) const;
  uint32_t ResetRequests() const { return resets_; }

 private:
  TransferResult InterfaceRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now);
  TransferResult ClockSourceRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now);
  TransferResult SelectorRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now);
  TransferResult MemRequest(const SetupPacket &setup, std::span<uint8_t> data, std::span<uint8_t> memory);
  TransferResult EndpointRequest(const SetupPacket &setup, std::span<uint8_t> data, BusTime now);

  AudioClassVersion version_;
  ClockDomain clock_;
  std::array<uint8_t, MonitorModeBytes> monitorMode_{};
  std::array<uint8_t, MonitorMixerBytes> monitorMixer_{};
  uint32_t resets_ = 0;
};

// Copies an answer into an IN data stage: at most wLength bytes and at most
// the room given.
TransferResult Answer(const SetupPacket &setup, std::span<uint8_t> data, std::span<const uint8_t> value);

}  // namespace Simulator
