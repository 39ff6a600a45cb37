// The configuration manager's root node and its re-enumeration: the
// machine's device tree has no phantom nodes to find again, so both answer
// success once their arguments hold (or the fault plan's CR_FAILURE).
#include <cfgmgr32.h>

#include <platform/FaultPlan.h>

namespace {

constexpr DEVINST kRootNode = 1;

}  // namespace

extern "C" {

CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) {
  if (!devInst) return CR_INVALID_POINTER;
  *devInst = 0;
  if (flags & ~(CM_LOCATE_DEVNODE_PHANTOM | CM_LOCATE_DEVNODE_CANCELREMOVE | CM_LOCATE_DEVNODE_NOVALIDATION))
    return CR_INVALID_FLAG;
  if (win32::PlannedFault("CM_Locate_DevNodeW")) return CR_FAILURE;
  if (deviceId && *deviceId) return CR_NO_SUCH_DEVNODE;
  *devInst = kRootNode;
  return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags) {
  if (flags & ~ULONG{0x7}) return CR_INVALID_FLAG;
  if (devInst != kRootNode) return CR_INVALID_DEVNODE;
  if (win32::PlannedFault("CM_Reenumerate_DevNode")) return CR_FAILURE;
  return CR_SUCCESS;
}

}  // extern "C"
