/*
 * Keeps two maps under one mutex: IRPs sent but not yet returned, keyed to the device they were
 * sent to, and upper-to-lower device links. OutstandingAtRemove walks the links down from a
 * device, collects IRPs aimed anywhere in that chain or still naming the device in a stack
 * location, and then drops the device's links.
 */
#include "IrpTracker.h"

#include <set>

namespace Kernel {

void IrpTracker::Sent(PIRP irp, PDEVICE_OBJECT target) {
  std::lock_guard guard(lock_);
  outstanding_.emplace(irp, target);
}

void IrpTracker::Returned(PIRP irp) {
  std::lock_guard guard(lock_);
  outstanding_.erase(irp);
}

void IrpTracker::Attached(PDEVICE_OBJECT upper, PDEVICE_OBJECT lower) {
  std::lock_guard guard(lock_);
  lower_[upper] = lower;
}

PDEVICE_OBJECT IrpTracker::LowerOf(PDEVICE_OBJECT device) {
  std::lock_guard guard(lock_);
  auto found = lower_.find(device);
  return found == lower_.end() ? nullptr : found->second;
}

std::vector<PIRP> IrpTracker::OutstandingAtRemove(PDEVICE_OBJECT device) {
  std::lock_guard guard(lock_);
  std::set<PDEVICE_OBJECT> stack;
  // Set insertion stops the walk on a cycle as well as at the bottom of the stack.
  for (PDEVICE_OBJECT d = device; d != nullptr && stack.insert(d).second;) {
    auto found = lower_.find(d);
    d = found == lower_.end() ? nullptr : found->second;
  }
  std::vector<PIRP> out;
  for (auto &[irp, target] : outstanding_) {
    bool inStack = stack.count(target) != 0;
    // This catches IRPs that the device sent below after it had already been detached.
    for (int i = 0; !inStack && i < irp->StackCount; ++i)
      inStack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1)[i].DeviceObject == device;
    if (inStack) out.push_back(irp);
  }
  // Both the device's own link and any link pointing at it are removed.
  lower_.erase(device);
  std::erase_if(lower_, [&](const auto &link) { return link.second == device; });
  return out;
}

}  // namespace Kernel
