/*
 * Parses a configuration descriptor into interfaces, keyed by number and alternate setting, with
 * each one's endpoints. Find and Numbers then query that list. The walk ends at the shorter of
 * wTotalLength and the buffer, or at the first descriptor whose bLength is below 2 or runs past
 * that end. Whatever was parsed before that point is kept.
 */
#include <simulator/ConfigurationLayout.h>

#include <algorithm>

#include <simulator/UsbDescriptors.h>

namespace Simulator {

ConfigurationLayout ConfigurationLayout::Parse(std::span<const uint8_t> c) {
  ConfigurationLayout layout;
  if (c.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return layout;
  layout.value_ = c[5];
  // wTotalLength is in bytes 2..3 and is capped by the buffer size.
  size_t end = std::min<size_t>(c.size(), c[2] | c[3] << 8);
  for (size_t at = 0; at + 2 <= end;) {
    size_t length = c[at];
    // A bLength below 2 would never advance `at`, so the walk stops there.
    if (length < 2 || at + length > end) break;
    uint8_t type = c[at + 1];
    if (type == Usb::InterfaceType && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
      // The fields taken are number, alternate, class, subclass and protocol. bNumEndpoints at
      // offset 4 is skipped, and the endpoints are counted as they are found.
      layout.interfaces_.push_back(InterfaceInfo{c[at + 2], c[at + 3], c[at + 5], c[at + 6], c[at + 7], {}});
    } else if (type == Usb::EndpointType && length >= sizeof(USB_ENDPOINT_DESCRIPTOR) && !layout.interfaces_.empty()) {
      layout.interfaces_.back().endpoints.push_back(
          EndpointInfo{c[at + 2], c[at + 3], static_cast<uint16_t>(c[at + 4] | c[at + 5] << 8), c[at + 6]});
    }
    at += length;
  }
  return layout;
}

const InterfaceInfo *ConfigurationLayout::Find(uint8_t number, uint8_t alternate) const {
  auto it = std::find_if(interfaces_.begin(), interfaces_.end(),
                         [&](const InterfaceInfo &i) { return i.number == number && i.alternate == alternate; });
  return it == interfaces_.end() ? nullptr : &*it;
}

std::vector<uint8_t> ConfigurationLayout::Numbers() const {
  std::vector<uint8_t> numbers;
  for (const InterfaceInfo &i : interfaces_)
    if (std::find(numbers.begin(), numbers.end(), i.number) == numbers.end()) numbers.push_back(i.number);
  return numbers;
}

}  // namespace Simulator
