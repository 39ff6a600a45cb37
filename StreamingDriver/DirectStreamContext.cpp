#include "DirectStreamContext.h"

#include <PrivatePropertySets.h>

#include "DeviceContext.h"
#include "DeviceModelSnapshot.h"
#include "TavraDevice.h"

DirectStreamContext::SizeGrid DirectStreamContext::CurrentGrid(DeviceContext *device) {
  TavraDevice *model = device ? device->Model() : nullptr;
  if (!model || !device->IsDeviceStarted()) return {false, 0, 0, 0};
  DeviceModelSnapshot snapshot(*model);
  return {true, snapshot.MinimumPeriod(), snapshot.record.maximumBufferFrames, model->GetRateValue(snapshot.rateIndex)};
}

DirectStreamContext::DirectStreamContext(DeviceContext *device) : device_(device), owner_(nullptr), ownSize_(0) {}

ULONG DirectStreamContext::GetBufferSize() const { return owner_ ? ownSize_ : device_->DirectDefaultBufferSize(); }

ULONG DirectStreamContext::SnapBufferSize(ULONG frames) { return Snap(CurrentGrid(device_), frames); }

// The grid runs from the minimum by the step (by doubling without one) while
// it stays at or below the maximum; a size between two grid values goes to
// the nearer, a tie to the larger; a size past the grid's last value but
// below a maximum that is off the grid has none.
ULONG DirectStreamContext::Snap(const SizeGrid &grid, ULONG frames) const {
  if (!grid.valid) return 0;
  ULONG minimum = grid.minimum;
  ULONG maximum = grid.maximum;
  if (frames <= minimum) return minimum;
  if (frames >= maximum) return maximum;
  ULONG below = minimum;
  for (ULONG value = minimum; value <= maximum;) {
    if (value == frames) return frames;
    if (value > frames) return frames - below < value - frames ? below : value;
    below = value;
    ULONG next = grid.step != 0 ? value + grid.step : value * 2;
    if (next <= value) break;
    value = next;
  }
  return 0;
}

bool DirectStreamContext::StoreBufferSize(ULONG frames) {
  if (owner_) {
    if (frames == ownSize_) return false;
    ownSize_ = frames;
    return true;
  }
  if (frames == device_->DirectDefaultBufferSize() && frames == ownSize_) return false;
  device_->SetDirectDefaultBufferSize(frames);
  ownSize_ = frames;
  return true;
}

NTSTATUS DirectStreamContext::SetBufferSize(ULONG frames) {
  if (SnapBufferSize(frames) != frames) return STATUS_UNSUCCESSFUL;
  if (StoreBufferSize(frames)) device_->GenerateEvent(KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED);
  return STATUS_SUCCESS;
}

void DirectStreamContext::OnSampleRateChanged(const SizeGrid &grid) {
  ULONG size = GetBufferSize();
  if (Snap(grid, size) == size) return;
  ULONG fallback = device_->DirectDefaultBufferSize();
  StoreBufferSize(Snap(grid, fallback) == fallback ? fallback : Snap(grid, size));
}
