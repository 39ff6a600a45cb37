/*
 * Adapts the simulated device to the kernel's USB bus calls. Each bus request is repackaged, with
 * the setup fields turned into a SetupPacket and pointer plus size into a span, then forwarded to
 * device_. ToBus translates the device's TransferResult into a Kernel::UsbResult. NextBulkInDue
 * turns the device's optional due time into an out-parameter and a flag.
 */
#include <simulator/TavraOnBus.h>

namespace Simulator {

namespace {

// ToBus indexes its table by the Outcome value, so the table's order must match these enumerator
// values; reordering Outcome without the table fails here at compile time.
static_assert(static_cast<int>(Outcome::Completed) == 0 && static_cast<int>(Outcome::Stall) == 1 &&
              static_cast<int>(Outcome::Nak) == 2 && static_cast<int>(Outcome::NoAnswer) == 3 &&
              static_cast<int>(Outcome::DeviceGone) == 4);

Kernel::UsbResult ToBus(TransferResult r) {
  static constexpr Kernel::UsbOutcome outcomes[] = {Kernel::UsbOutcome::Completed, Kernel::UsbOutcome::Stall,
                                                    Kernel::UsbOutcome::Nak, Kernel::UsbOutcome::NoAnswer,
                                                    Kernel::UsbOutcome::DeviceGone};
  return {outcomes[static_cast<int>(r.outcome)], r.length};
}

}  // namespace

Kernel::UsbResult TavraOnBus::Control(const Kernel::UsbSetup &setup, UCHAR *data, ULONG size, LONGLONG now) {
  SetupPacket packet{setup.requestType, setup.request, setup.value, setup.index, setup.length};
  return ToBus(device_.ControlTransfer(packet, {data, size}, now));
}

Kernel::UsbResult TavraOnBus::BulkOut(UCHAR endpoint, const UCHAR *data, ULONG size, LONGLONG now) {
  return ToBus(device_.BulkOut(endpoint, {data, size}, now));
}

Kernel::UsbResult TavraOnBus::BulkIn(UCHAR endpoint, UCHAR *data, ULONG size, LONGLONG now) {
  return ToBus(device_.BulkIn(endpoint, {data, size}, now));
}

Kernel::UsbResult TavraOnBus::IsochronousIn(UCHAR endpoint, LONGLONG start, LONGLONG length, UCHAR *data, ULONG size) {
  return ToBus(device_.IsochronousIn(endpoint, start, length, {data, size}));
}

Kernel::UsbResult TavraOnBus::IsochronousOut(UCHAR endpoint, LONGLONG start, LONGLONG length, const UCHAR *data,
                                             ULONG size) {
  return ToBus(device_.IsochronousOut(endpoint, start, length, {data, size}));
}

bool TavraOnBus::NextBulkInDue(UCHAR endpoint, LONGLONG &due) const {
  std::optional<BusTime> next = device_.NextBulkInDue(endpoint);
  // due is left untouched when the device has nothing scheduled, so callers must check the return
  // value before reading it.
  if (next) due = *next;
  return next.has_value();
}

}  // namespace Simulator
