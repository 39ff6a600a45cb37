// IRPs between IoCallDriver and their completion, and the device stacks they
// were sent into, so that the verifier can name the IRPs still out when a
// device is deleted.
#pragma once

#include <map>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

class IrpTracker {
 public:
  void Sent(PIRP irp, PDEVICE_OBJECT target);
  void Returned(PIRP irp);
  void Attached(PDEVICE_OBJECT upper, PDEVICE_OBJECT lower);
  PDEVICE_OBJECT LowerOf(PDEVICE_OBJECT device);
  // IRPs out in `device` or below it; forgets the device. A detached device
  // still counts what it sent below, since a driver detaches just before it
  // deletes its device.
  std::vector<PIRP> OutstandingAtRemove(PDEVICE_OBJECT device);

 private:
  std::mutex lock_;
  // Nodes recycled under lock_: an IRP sent and completed costs no heap call.
  std::pmr::unsynchronized_pool_resource nodes_;
  std::pmr::map<PIRP, PDEVICE_OBJECT> outstanding_{&nodes_};
  std::map<PDEVICE_OBJECT, PDEVICE_OBJECT> lower_;
};

}  // namespace Kernel
