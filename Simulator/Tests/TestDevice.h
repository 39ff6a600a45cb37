// Small helpers the device tests share: a configured device and control
// transfers written as their eight setup bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <simulator/SimulatedTavra.h>

namespace SimulatorTest {

struct Reply {
  Simulator::TransferResult result;
  std::vector<uint8_t> data;  // IN bytes returned
};

// Sends a transfer; for IN requests the buffer has wLength bytes.
inline Reply Send(Simulator::SimulatedTavra &device, std::array<uint8_t, 8> setupBytes, std::vector<uint8_t> out = {},
                  Simulator::BusTime now = 0) {
  auto setup = Simulator::SetupPacket::FromBytes(setupBytes);
  std::vector<uint8_t> buffer = setup.IsIn() ? std::vector<uint8_t>(setup.length, 0xEE) : out;
  Reply a{device.ControlTransfer(setup, buffer, now), {}};
  if (setup.IsIn() && a.result.outcome == Simulator::Outcome::Completed)
    a.data.assign(buffer.begin(), buffer.begin() + a.result.length);
  return a;
}

inline Simulator::SimulatedTavra Configured(Simulator::TavraOptions options = {}) {
  Simulator::SimulatedTavra device(options);
  device.SetConfiguration(1, 0);
  return device;
}

}  // namespace SimulatorTest
