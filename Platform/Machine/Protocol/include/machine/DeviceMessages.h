// Bodies of the device I/O requests (DeviceService in the daemon).
#pragma once

#include <machine/Messages.h>

namespace machine {

// ---- Device I/O ------------------------------------------------------------

// All interfaces, or those of one category; the reply is a ListReply whose
// count paths follow as UTF-16, each ended by a zero unit.
struct ListDeviceInterfacesRequest {
  MessageHeader header;
  uint32_t anyCategory;
  uint32_t reserved;
  uint8_t category[16];  // GUID
};
static_assert(sizeof(ListDeviceInterfacesRequest) == 40);

enum DeviceOpenFlags : uint32_t { kOverlappedIo = 1 };  // kInherit (8) as for objects

// The interface path follows; the reply is an ObjectReply whose slot is the
// file's own event.
struct OpenDeviceRequest {
  MessageHeader header;
  uint32_t access;
  uint32_t flags;
  uint32_t pathUnits;
  uint32_t qualityOfService;  // <machine/QualityOfService.h>
};
static_assert(sizeof(OpenDeviceRequest) == 32);

// A create relative to an open device file (`related`, a handle of the
// caller): `nameBytes` bytes of name follow, which the driver reads as the
// FILE_OBJECT's FileName (a pin create: KSSTRING_Pin, "\", then its
// KSPIN_CONNECT and data format, binary). The reply is an ObjectReply as for
// OpenDevice.
struct OpenRelatedDeviceRequest {
  MessageHeader header;
  uint64_t related;
  uint32_t access;
  uint32_t flags;
  uint32_t nameBytes;
  uint32_t reserved;
};
static_assert(sizeof(OpenRelatedDeviceRequest) == 40 && offsetof(OpenRelatedDeviceRequest, nameBytes) == 32);
// The longest name a related create carries: a connect and a data format
// with room for its extensions.
inline constexpr uint32_t kMaxRelatedNameBytes = 4096;

// Asks for the process's shared heap, mapped by the process at `base`; its
// memory file travels with the reply.
struct MapSharedHeapRequest {
  MessageHeader header;
  uint64_t base;
  uint64_t bytes;
};
static_assert(sizeof(MapSharedHeapRequest) == 32);

enum DeviceControlFlags : uint32_t { kNotifyCompletion = 1 };

// The request's IoBlock (SharedHeap.h) sits at `block` bytes into the
// process's shared heap; the reply only says whether it was accepted, the
// block says when and how it completed. The issuing thread and the caller's
// OVERLAPPED address (0 for none) are what a cancel selects requests by.
// The caller's own buffer addresses come along for the driver, which
// matches some requests by them; the daemon never reads or writes through
// them.
struct DeviceControlRequest {
  MessageHeader header;
  uint64_t handle;
  uint64_t block;
  uint32_t code;
  uint32_t inputLength;
  uint32_t outputLength;
  uint32_t flags;
  uint64_t overlapped;
  uint32_t threadId;
  uint32_t reserved;
  uint64_t inputAddress;
  uint64_t outputAddress;
};
static_assert(sizeof(DeviceControlRequest) == 80 && offsetof(DeviceControlRequest, code) == 32 &&
              offsetof(DeviceControlRequest, overlapped) == 48 && offsetof(DeviceControlRequest, inputAddress) == 64);

// Cancels the caller's process's requests on the file: those its thread
// `threadId` issued (0: any thread's), and of those the one made with
// `overlapped` (0: all). Answers ERROR_NOT_FOUND when none matched.
struct CancelDeviceIoRequest {
  MessageHeader header;
  uint64_t handle;
  uint64_t overlapped;
  uint32_t threadId;
  uint32_t reserved;
};
static_assert(sizeof(CancelDeviceIoRequest) == 40 && offsetof(CancelDeviceIoRequest, threadId) == 32);
// As CancelDeviceIoRequest::handle: every device file of the process (a
// thread's end cancels what it issued on all of them).
inline constexpr uint64_t kEveryDeviceFile = 0;

// Gives a synchronous device handle of the caller a request ring
// (<machine/DeviceRing.h>) at `ring` bytes into its shared heap, served by a
// kernel worker of its own until the handle closes or the process ends.
// Refused for an overlapped handle (ERROR_NOT_SUPPORTED), a second ring on
// the handle (ERROR_ALREADY_EXISTS) and past kMaxDeviceRingsPerProcess
// (ERROR_NO_SYSTEM_RESOURCES): the handle's requests then go through the loop.
struct AttachDeviceRingRequest {
  MessageHeader header;
  uint64_t handle;
  uint64_t ring;
};
static_assert(sizeof(AttachDeviceRingRequest) == 32);

struct DeviceCountsReply {
  ReplyHeader reply;
  uint32_t files;
  uint32_t requests;         // queued or out in a driver
  uint32_t eventReferences;  // user events a driver holds
  uint32_t lockedRanges;     // user memory a driver has locked
  uint32_t requestors;       // processes whose kernel view is alive
  uint32_t interfaces;
};
static_assert(sizeof(DeviceCountsReply) == 48);

}  // namespace machine
