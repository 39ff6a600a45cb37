// A bounded walk over the descriptors of a configuration: it never reads
// past wTotalLength and stops at the first descriptor whose bLength is below
// 2 or runs past the end.
#pragma once

#include <usb100.h>

namespace Kernel {

class DescriptorWalk {
 public:
  DescriptorWalk(const USB_CONFIGURATION_DESCRIPTOR *configuration, const void *start)
      : position_(static_cast<const UCHAR *>(start)),
        end_(reinterpret_cast<const UCHAR *>(configuration) + configuration->wTotalLength) {
    if (position_ < reinterpret_cast<const UCHAR *>(configuration)) position_ = end_;
  }

  // The next whole descriptor, or null at the end or at a broken one.
  const USB_COMMON_DESCRIPTOR *Next() {
    if (position_ + sizeof(USB_COMMON_DESCRIPTOR) > end_) return nullptr;
    auto *common = reinterpret_cast<const USB_COMMON_DESCRIPTOR *>(position_);
    if (common->bLength < sizeof(USB_COMMON_DESCRIPTOR) || common->bLength > end_ - position_) {
      broken_ = true;
      return nullptr;
    }
    position_ += common->bLength;
    return common;
  }
  bool Broken() const { return broken_; }

 private:
  const UCHAR *position_;
  const UCHAR *end_;
  bool broken_ = false;
};

// The interface descriptor when `d` is one of full length.
inline const USB_INTERFACE_DESCRIPTOR *AsInterface(const USB_COMMON_DESCRIPTOR *d) {
  if (d->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE || d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR))
    return nullptr;
  return reinterpret_cast<const USB_INTERFACE_DESCRIPTOR *>(d);
}

inline const USB_ENDPOINT_DESCRIPTOR *AsEndpoint(const USB_COMMON_DESCRIPTOR *d) {
  if (d->bDescriptorType != USB_ENDPOINT_DESCRIPTOR_TYPE || d->bLength < sizeof(USB_ENDPOINT_DESCRIPTOR))
    return nullptr;
  return reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR *>(d);
}

}  // namespace Kernel
