// The configuration manager's calls that programs before Windows 7 used to
// have phantom devices found again, and a node's instance id. The root
// node is located by no id; a present node of the machine's device tree
// by its instance id (without case). The tree has no phantoms, so a node
// that is gone is not found with CM_LOCATE_DEVNODE_PHANTOM either, and a
// re-enumeration has nothing to do. Locate and re-enumerate consult the
// fault plan (a planned fault answers CR_FAILURE), which is how a test sees
// that they were called.
#pragma once

#include <winnt.h>

typedef DWORD CONFIGRET;
typedef DWORD DEVINST, *PDEVINST;
typedef WCHAR *DEVINSTID_W;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013
#define CR_BUFFER_SMALL 0x0000001A

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001
#define CM_LOCATE_DEVNODE_CANCELREMOVE 0x00000002
#define CM_LOCATE_DEVNODE_NOVALIDATION 0x00000004

#define CM_REENUMERATE_NORMAL 0x00000000
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001

extern "C" {
// No id (or an empty one) locates the root node, whose id is
// "HTREE\ROOT\0"; another id the present node with that instance id, else
// CR_NO_SUCH_DEVNODE; unknown flags CR_INVALID_FLAG; no handle
// CR_INVALID_POINTER. A node's handle stays valid for the process's life.
WINBASEAPI CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags);
// A located node: CR_SUCCESS while it is present, else CR_NO_SUCH_DEVNODE;
// a handle never located CR_INVALID_DEVNODE.
WINBASEAPI CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags);
// The node's instance id with its null; a buffer with room for the id but
// not its null gets the id unterminated, a shorter one as much as fits and
// CR_BUFFER_SMALL; flags other than 0 CR_INVALID_FLAG.
WINBASEAPI CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG bufferLength, ULONG flags);
}
