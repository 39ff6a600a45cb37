// Request and reply bodies of the registry service and of the process
// bitness query. Key handles are per process, like object handles; the
// predefined roots travel as their sign-extended Windows values.
#pragma once

#include <machine/Protocol.h>

namespace machine {

inline constexpr uint32_t kMaxRegistryPathUnits = 32767;
inline constexpr uint32_t kMaxRegistryKeyNameUnits = 255;
inline constexpr uint32_t kMaxRegistryValueNameUnits = 16383;
// Values travel in one message; larger ones are refused.
inline constexpr uint32_t kMaxRegistryValueBytes = 60 * 1024;

enum RegOpenFlags : uint32_t { kRegCreate = 1 };

// The path (pathUnits) and then a self-relative security descriptor
// (securityBytes) follow.
struct RegOpenKeyRequest {
  MessageHeader header;
  uint64_t parent;
  uint32_t access;
  uint32_t options;
  uint32_t flags;  // RegOpenFlags
  uint32_t pathUnits;
  uint32_t securityBytes;
  uint32_t reserved;
};
static_assert(sizeof(RegOpenKeyRequest) == 48 && offsetof(RegOpenKeyRequest, pathUnits) == 36);

struct RegKeyReply {
  ReplyHeader reply;
  uint64_t key;
  uint32_t disposition;  // REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY
  uint32_t reserved;
};
static_assert(sizeof(RegKeyReply) == 40 && offsetof(RegKeyReply, disposition) == 32);

// Query, set and delete of one value: the name follows, then (set) the data.
struct RegValueRequest {
  MessageHeader header;
  uint64_t key;
  uint32_t nameUnits;
  uint32_t type;
  uint32_t dataBytes;
  uint32_t reserved;
};
static_assert(sizeof(RegValueRequest) == 40 && offsetof(RegValueRequest, dataBytes) == 32);

// A value's type and data; for an enumeration its name comes first.
struct RegValueReply {
  ReplyHeader reply;
  uint32_t type;
  uint32_t dataBytes;
  uint32_t nameUnits;
  uint32_t reserved;
};
static_assert(sizeof(RegValueReply) == 40 && offsetof(RegValueReply, nameUnits) == 32);

// The subkey name follows; access carries the view flags.
struct RegDeleteKeyRequest {
  MessageHeader header;
  uint64_t key;
  uint32_t access;
  uint32_t nameUnits;
};
static_assert(sizeof(RegDeleteKeyRequest) == 32);

struct RegEnumRequest {
  MessageHeader header;
  uint64_t key;
  uint32_t index;
  uint32_t reserved;
};
static_assert(sizeof(RegEnumRequest) == 32);

// The subkey's name follows.
struct RegNameReply {
  ReplyHeader reply;
  int64_t lastWriteTime;  // FILETIME units
  uint32_t nameUnits;
  uint32_t reserved;
};
static_assert(sizeof(RegNameReply) == 40 && offsetof(RegNameReply, nameUnits) == 32);

struct RegInfoReply {
  ReplyHeader reply;
  uint32_t subKeys;
  uint32_t maxSubKeyUnits;
  uint32_t values;
  uint32_t maxValueNameUnits;
  uint32_t maxValueBytes;
  uint32_t securityBytes;
  int64_t lastWriteTime;
};
static_assert(sizeof(RegInfoReply) == 56 && offsetof(RegInfoReply, lastWriteTime) == 48);

// Arms a one-shot watch; thread is the registering thread's id.
struct RegNotifyRequest {
  MessageHeader header;
  uint64_t key;
  uint64_t event;
  uint32_t filter;
  uint32_t subtree;
  uint32_t thread;
  uint32_t reserved;
};
static_assert(sizeof(RegNotifyRequest) == 48 && offsetof(RegNotifyRequest, thread) == 40);

// The thread's watches fire and end.
struct RegThreadEndedRequest {
  MessageHeader header;
  uint32_t thread;
  uint32_t reserved;
};
static_assert(sizeof(RegThreadEndedRequest) == 24);

// The declared bitness of the process a handle names (handle 0: the
// caller), and whether it runs under WOW64: a 32-bit program on a machine
// booted as 64-bit Windows.
struct BitnessReply {
  ReplyHeader reply;
  uint32_t bitness;
  uint32_t wow64;
};
static_assert(sizeof(BitnessReply) == 32);

// A key's recorded security descriptor (self-relative; none when empty)
// follows.
struct RegSecurityReply {
  ReplyHeader reply;
  uint32_t securityBytes;
  uint32_t reserved;
};
static_assert(sizeof(RegSecurityReply) == 32);

// A replacement descriptor (self-relative, with a DACL) follows.
struct RegSetSecurityRequest {
  MessageHeader header;
  uint64_t key;
  uint32_t securityBytes;
  uint32_t reserved;
};
static_assert(sizeof(RegSetSecurityRequest) == 32);

}  // namespace machine
