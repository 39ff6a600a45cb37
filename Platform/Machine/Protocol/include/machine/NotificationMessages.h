// Bodies of the requests of the system's services to programs: device
// notifications and the trust check. A device notification's registration
// belongs to the calling process and ends with the process; its events go
// to the process's service (hwnd 0) or, as WM_DEVICECHANGE, to one of its
// windows through its window inbox. Unregistering takes a HandleRequest.
#pragma once

#include <machine/Messages.h>

namespace machine {

inline constexpr uint32_t kNotifyAllClasses = 1;  // every class, `category` unused

struct RegisterDeviceNotificationRequest {
  MessageHeader header;
  uint8_t category[16];  // GUID of the device-interface class
  uint64_t hwnd;         // the recipient window, 0 for the process's service
  uint32_t flags;        // kNotifyAllClasses
  uint32_t reserved;
};
static_assert(sizeof(RegisterDeviceNotificationRequest) == 48);

struct DeviceNotificationReply {
  ReplyHeader reply;
  uint64_t handle;
};
static_assert(sizeof(DeviceNotificationReply) == 32);

// The record a device-interface event carries (DEV_BROADCAST_DEVICEINTERFACE_W):
// size, type 5, reserved, the class at byte 12, the path with its
// terminating zero at byte 28.
inline constexpr uint32_t kDeviceInterfaceRecordType = 5;
inline constexpr size_t kDeviceInterfaceRecordHeader = 28;

inline constexpr uint32_t kMaxTrustPathUnits = 32767;

// The canonical Windows path of a file follows; the reply says whether the
// digest of its bytes is in the trust store.
struct TrustVerifyRequest {
  MessageHeader header;
  uint32_t pathUnits;
  uint32_t reserved;
};
static_assert(sizeof(TrustVerifyRequest) == 24);

struct TrustVerifyReply {
  ReplyHeader reply;
  uint32_t trusted;
  uint32_t readable;  // 0 when the file could not be read
};
static_assert(sizeof(TrustVerifyReply) == 32);

}  // namespace machine
