// Request and reply bodies of the service control manager (with HandleRequest,
// EmptyRequest and ListReply of Messages.h). Handles of the
// manager and of services are per process, like registry key handles; the
// service a process runs is known by the process itself, so the dispatcher's
// requests carry no handle. Texts follow the fixed part as UTF-16.
#pragma once

#include <machine/Messages.h>

namespace machine {

inline constexpr uint32_t kMaxServiceNameUnits = 256;
inline constexpr uint32_t kMaxServiceTextUnits = 2048;  // display name, description
inline constexpr uint32_t kMaxServiceControlData = 4096;

struct ScOpenManagerRequest {
  MessageHeader header;
  uint32_t access;
  uint32_t reserved;
};
static_assert(sizeof(ScOpenManagerRequest) == 24);

// The name, display name, image path and account follow, in this order.
struct ScCreateServiceRequest {
  MessageHeader header;
  uint64_t manager;
  uint32_t access;
  uint32_t type;
  uint32_t start;
  uint32_t errorControl;
  uint32_t nameUnits;
  uint32_t displayUnits;
  uint32_t imageUnits;
  uint32_t accountUnits;
};
static_assert(sizeof(ScCreateServiceRequest) == 56 && offsetof(ScCreateServiceRequest, accountUnits) == 52);

// The service's name follows.
struct ScOpenServiceRequest {
  MessageHeader header;
  uint64_t manager;
  uint32_t access;
  uint32_t nameUnits;
};
static_assert(sizeof(ScOpenServiceRequest) == 32);

struct ScHandleReply {
  ReplyHeader reply;
  uint64_t handle;
};
static_assert(sizeof(ScHandleReply) == 32);

// Close, delete, start and query name a handle (HandleRequest); the
// description's text follows this body.
struct ScTextRequest {
  MessageHeader header;
  uint64_t handle;
  uint32_t units;
  uint32_t reserved;
};
static_assert(sizeof(ScTextRequest) == 32);

struct ScControlRequest {
  MessageHeader header;
  uint64_t handle;
  uint32_t control;
  uint32_t reserved;
};
static_assert(sizeof(ScControlRequest) == 32);

// SERVICE_STATUS, field by field.
struct ScStatus {
  uint32_t type;
  uint32_t state;
  uint32_t controlsAccepted;
  uint32_t win32ExitCode;
  uint32_t specificExitCode;
  uint32_t checkPoint;
  uint32_t waitHint;
  uint32_t processId;
};
static_assert(sizeof(ScStatus) == 32);

struct ScStatusReply {
  ReplyHeader reply;
  ScStatus status;
};
static_assert(sizeof(ScStatusReply) == 56);

struct ScSetStatusRequest {
  MessageHeader header;
  ScStatus status;  // processId is ignored
};
static_assert(sizeof(ScSetStatusRequest) == 48);

// The name the service was started under follows.
struct ScDispatcherReply {
  ReplyHeader reply;
  uint32_t nameUnits;
  uint32_t reserved;
};
static_assert(sizeof(ScDispatcherReply) == 32);

// The dispatcher's answer to the control it was given last (none the first
// time), and its wait for the next.
struct ScNextControlRequest {
  MessageHeader header;
  uint32_t answered;  // 1 when `result` answers a control
  uint32_t result;    // what the handler returned
};
static_assert(sizeof(ScNextControlRequest) == 24);

enum class ScEvent : uint32_t { Control = 0, End = 1 };

// The event data follows.
struct ScNextControlReply {
  ReplyHeader reply;
  uint32_t event;  // ScEvent
  uint32_t control;
  uint32_t eventType;
  uint32_t dataBytes;
};
static_assert(sizeof(ScNextControlReply) == 40);

// A tool's request on a service by name: create (image path, start type),
// start, control (with an event type and data, any code), query. The name,
// the image path and the data follow.
struct ScToolRequest {
  MessageHeader header;
  uint32_t control;
  uint32_t eventType;
  uint32_t start;
  uint32_t nameUnits;
  uint32_t imageUnits;
  uint32_t dataBytes;
};
static_assert(sizeof(ScToolRequest) == 40);

// ScToolList: `count` entries follow.
inline constexpr size_t kServiceListNameUnits = 80;
struct ScServiceEntry {
  ScStatus status;
  uint32_t start;
  uint32_t markedForDelete;
  char16_t name[kServiceListNameUnits];
};
static_assert(sizeof(ScServiceEntry) == 200);

// One event log record: the source's name, then its strings, each ending
// in a 0 unit.
inline constexpr uint32_t kMaxEventTextUnits = 32 * 1024;
struct ReportEventRequest {
  MessageHeader header;
  uint32_t type;
  uint32_t category;
  uint32_t eventId;
  uint32_t sourceUnits;
  uint32_t textUnits;
  uint32_t reserved;
};
static_assert(sizeof(ReportEventRequest) == 40);

// The event log's file below the system root: one line per record, fields
// separated by tabs (time as a FILETIME, type, category, event id, source,
// strings); in the texts a backslash, tab, CR and LF are written as \\, \t,
// \r and \n, and the strings of one record are joined by \n.
inline constexpr char kEventLogFile[] = "Logs/events.log";

}  // namespace machine
