// The configuration manager's nodes: the root, and the present nodes of the
// daemon's device tree located by instance id. A handle names the id it was
// located by (kept for the process's life, as Windows' handles stay valid),
// and each call asks the tree again whether that node is still present.
#include <cfgmgr32.h>

#include <platform/FaultPlan.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceTree.h"

namespace {

constexpr DEVINST kRootNode = 1;
constexpr char16_t kRootId[] = u"HTREE\\ROOT\\0";

// Located nodes' instance ids, as the tree spells them; handle = index + 2.
struct LocatedNodes {
  std::mutex lock;
  std::vector<std::u16string> ids;

  DEVINST HandleFor(const std::u16string &id) {
    std::lock_guard guard(lock);
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return static_cast<DEVINST>(i + 2);
    ids.push_back(id);
    return static_cast<DEVINST>(ids.size() + 1);
  }
  bool IdOf(DEVINST node, std::u16string &id) {
    if (node == kRootNode) {
      id = kRootId;
      return true;
    }
    std::lock_guard guard(lock);
    if (node < 2 || node - 2 >= ids.size()) return false;
    id = ids[node - 2];
    return true;
  }
};

LocatedNodes &Located() {
  static LocatedNodes nodes;
  return nodes;
}

// The node's id as the tree spells it, when it is present.
bool Present(const std::u16string &id, std::u16string &treeId) {
  win32::DeviceNodeInfo info;
  if (win32::DescribeDeviceNode(machine::DeviceNodeQuery::ByInstanceId, id, info) != 0) return false;
  treeId = info.instanceId;
  return true;
}

}  // namespace

extern "C" {

CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) {
  if (!devInst) return CR_INVALID_POINTER;
  *devInst = 0;
  if (flags & ~(CM_LOCATE_DEVNODE_PHANTOM | CM_LOCATE_DEVNODE_CANCELREMOVE | CM_LOCATE_DEVNODE_NOVALIDATION))
    return CR_INVALID_FLAG;
  if (win32::PlannedFault("CM_Locate_DevNodeW")) return CR_FAILURE;
  if (!deviceId || !*deviceId) {
    *devInst = kRootNode;
    return CR_SUCCESS;
  }
  std::u16string treeId;
  if (!Present(deviceId, treeId)) return CR_NO_SUCH_DEVNODE;
  *devInst = Located().HandleFor(treeId);
  return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags) {
  if (flags & ~ULONG{0x7}) return CR_INVALID_FLAG;
  std::u16string id, treeId;
  if (!Located().IdOf(devInst, id)) return CR_INVALID_DEVNODE;
  if (win32::PlannedFault("CM_Reenumerate_DevNode")) return CR_FAILURE;
  if (devInst != kRootNode && !Present(id, treeId)) return CR_NO_SUCH_DEVNODE;
  return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG bufferLength, ULONG flags) {
  if (!buffer) return CR_INVALID_POINTER;
  if (flags) return CR_INVALID_FLAG;
  std::u16string id;
  if (!Located().IdOf(devInst, id)) return CR_INVALID_DEVNODE;
  const size_t copied = std::min<size_t>(id.size(), bufferLength);
  std::char_traits<char16_t>::copy(buffer, id.data(), copied);
  if (copied < id.size()) return CR_BUFFER_SMALL;
  if (copied < bufferLength) buffer[copied] = u'\0';
  return CR_SUCCESS;
}

}  // extern "C"
