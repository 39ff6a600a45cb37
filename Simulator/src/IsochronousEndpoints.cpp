/*
 * Tracks, per interface, the isochronous endpoints of the alternate setting last opened, so
 * streaming transfers can check that their endpoint is currently usable.
 */
#include <simulator/IsochronousEndpoints.h>

#include <simulator/UsbDescriptors.h>

namespace Simulator {

void IsochronousEndpoints::Open(uint8_t interface, const std::vector<EndpointInfo> &endpoints) {
  std::vector<EndpointInfo> iso;
  for (const EndpointInfo &e : endpoints)
    if (e.TransferType() == Usb::TransferIsochronous) iso.push_back(e);
  // An interface whose new setting has no isochronous endpoint is removed, so Find and Active stop
  // seeing its earlier endpoints.
  if (iso.empty())
    open_.erase(interface);
  else
    open_[interface] = std::move(iso);
}

const EndpointInfo *IsochronousEndpoints::Find(uint8_t address) const {
  for (const auto &[interface, endpoints] : open_)
    for (const EndpointInfo &e : endpoints)
      if (e.address == address) return &e;
  return nullptr;
}

std::vector<EndpointInfo> IsochronousEndpoints::Active() const {
  std::vector<EndpointInfo> all;
  for (const auto &[interface, endpoints] : open_) all.insert(all.end(), endpoints.begin(), endpoints.end());
  return all;
}

}  // namespace Simulator
