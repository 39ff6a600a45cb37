// Walks the descriptors of a configuration from a start position without
// ever reading past wTotalLength: a descriptor whose bLength is below 2 or
// runs past the end ends the walk as broken.
#pragma once

#include <usb100.h>

class UsbDescriptorWalk {
 public:
  UsbDescriptorWalk(const USB_CONFIGURATION_DESCRIPTOR *configuration, const void *start)
      : position_(static_cast<const UCHAR *>(start)),
        end_(reinterpret_cast<const UCHAR *>(configuration) + configuration->wTotalLength) {}

  // The next whole descriptor; null at the end or at a broken descriptor.
  const USB_COMMON_DESCRIPTOR *Next() {
    if (position_ >= end_) return nullptr;
    auto *d = reinterpret_cast<const USB_COMMON_DESCRIPTOR *>(position_);
    if (end_ - position_ < 2 || d->bLength < 2 || d->bLength > end_ - position_) {
      broken_ = true;
      return nullptr;
    }
    position_ += d->bLength;
    return d;
  }
  bool Broken() const { return broken_; }

 private:
  const UCHAR *position_;
  const UCHAR *end_;
  bool broken_ = false;
};
