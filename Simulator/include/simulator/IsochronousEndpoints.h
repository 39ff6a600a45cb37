// The isochronous side of the device: the audio endpoints the host has opened
// by selecting an alternate setting, each with the interface it belongs to.
// Packet sizing on the device clock (with drift) and the recording of OUT
// samples attach here, keyed by these endpoints.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <simulator/ConfigurationLayout.h>

namespace Simulator {

class IsochronousEndpoints {
 public:
  // Replaces what the interface had open by its isochronous endpoints.
  void Open(uint8_t interface, const std::vector<EndpointInfo> &endpoints);
  void CloseAll() { open_.clear(); }

  const EndpointInfo *Find(uint8_t address) const;
  // Open endpoints in interface order.
  std::vector<EndpointInfo> Active() const;

 private:
  std::map<uint8_t, std::vector<EndpointInfo>> open_;
};

}  // namespace Simulator
