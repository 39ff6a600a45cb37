// The direct (low-latency) streaming context that each open control filter
// embeds: the handle's buffer size and the rules it snaps to.
//
// Buffer sizes are legal on the grid of the rate in force: from the
// record's minimum period upwards by the rate's step, up to the record's
// maximum buffer size. The default size of handles that have no owner yet
// is the device's own (DeviceContext::DirectDefaultBufferSize), not one
// shared by every device of the driver.
//
// The handle's requests are serialised by the filter's control mutex (the
// property entries take it); the rate change's re-snap walks every open
// handle under the device's instance list lock and so only computes.
#pragma once

#include <wdm.h>

class DeviceContext;

class DirectStreamContext {
 public:
  static constexpr ULONG DefaultBufferSize = 512;
  // The legal buffer sizes at the rate in force; `valid` is false while the
  // device is not started.
  struct SizeGrid {
    bool valid;
    ULONG minimum;
    ULONG maximum;
    ULONG step;
  };
  static SizeGrid CurrentGrid(DeviceContext *device);

  explicit DirectStreamContext(DeviceContext *device);
  DirectStreamContext(const DirectStreamContext &) = delete;
  DirectStreamContext &operator=(const DirectStreamContext &) = delete;

  bool IsRunning() const { return false; }
  DeviceContext *Device() const { return device_; }

  // The own size with an owner, else the device's default.
  ULONG GetBufferSize() const;
  // The legal size nearest `frames`; 0 when there is none.
  ULONG SnapBufferSize(ULONG frames);
  // STATUS_UNSUCCESSFUL for a size that does not snap to itself; a change
  // raises the settings event.
  NTSTATUS SetBufferSize(ULONG frames);
  // After a rate change: a size no longer legal becomes the default when
  // that is legal, else its nearest legal size. Raises nothing.
  void OnSampleRateChanged(const SizeGrid &grid);

 private:
  ULONG Snap(const SizeGrid &grid, ULONG frames) const;
  // Stores the size; true when anything changed.
  bool StoreBufferSize(ULONG frames);

  DeviceContext *device_;
  PFILE_OBJECT owner_;
  ULONG ownSize_;
};
