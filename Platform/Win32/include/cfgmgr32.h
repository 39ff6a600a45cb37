// The configuration manager's calls that programs before Windows 7 used to
// have phantom devices found again: the machine's device tree has no
// phantoms, so locating the root answers it and a re-enumeration has
// nothing to do. Both consult the fault plan (a planned fault answers
// CR_FAILURE), which is how a test sees that they were called.
#pragma once

#include <winnt.h>

typedef DWORD CONFIGRET;
typedef DWORD DEVINST, *PDEVINST;
typedef WCHAR *DEVINSTID_W;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_FAILURE 0x00000013

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001
#define CM_LOCATE_DEVNODE_CANCELREMOVE 0x00000002
#define CM_LOCATE_DEVNODE_NOVALIDATION 0x00000004

#define CM_REENUMERATE_NORMAL 0x00000000
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001

extern "C" {
// No id (or an empty one) locates the root node; another id
// CR_NO_SUCH_DEVNODE (the machine's nodes are reached through the setup
// API); unknown flags CR_INVALID_FLAG; no handle CR_INVALID_POINTER.
WINBASEAPI CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags);
// The root node only (another CR_INVALID_DEVNODE).
WINBASEAPI CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags);
}
