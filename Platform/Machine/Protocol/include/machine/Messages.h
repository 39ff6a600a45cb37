// Request and reply bodies of the control protocol, one struct per message,
// each with its layout pinned. Text travels as UTF-16 after the fixed part.
#pragma once

#include <machine/Protocol.h>

namespace machine {

// File: an open device handle, whose slot is the file's own notification event.
enum class ObjectType : uint32_t {
  None = 0,
  Event = 1,
  Mutex = 2,
  Thread = 3,
  Process = 4,
  Semaphore = 5,
  Token = 6,
  Pipe = 16,
  File = 17
};

// The name the daemon's recorder and emhost print for a type.
inline const char *TypeName(ObjectType type) {
  switch (type) {
    case ObjectType::Event:
      return "event";
    case ObjectType::Mutex:
      return "mutex";
    case ObjectType::Thread:
      return "thread";
    case ObjectType::Process:
      return "process";
    case ObjectType::Semaphore:
      return "semaphore";
    case ObjectType::Token:
      return "token";
    case ObjectType::File:
      return "file";
    case ObjectType::Pipe:
      return "pipe";
    default:
      return "none";
  }
}

enum ObjectFlags : uint32_t {
  kManualReset = 1,
  kInitialState = 2,
  kInitialOwner = 4,
  kInherit = 8,
};

enum class PeerKind : uint32_t { Program = 0, Attached = 1, Tool = 2, IoChannel = 3 };

struct HelloRequest {
  MessageHeader header;
  uint32_t kind;  // PeerKind
  uint32_t reserved;
};
static_assert(sizeof(HelloRequest) == 24);

// The arena's file descriptor travels with this reply; the program's command
// line follows it.
struct HelloReply {
  ReplyHeader reply;
  uint32_t processId;
  uint32_t processSlot;
  uint32_t arenaBytes;
  uint32_t commandLineUnits;
};
static_assert(sizeof(HelloReply) == 40 && offsetof(HelloReply, commandLineUnits) == 36);

// A name of nameUnits UTF-16 units follows. The counts are a semaphore's.
struct CreateObjectRequest {
  MessageHeader header;
  uint32_t type;  // ObjectType
  uint32_t flags;
  uint32_t ownerThread;
  uint32_t nameUnits;
  uint32_t initialCount;
  uint32_t maximumCount;
};
static_assert(sizeof(CreateObjectRequest) == 40 && offsetof(CreateObjectRequest, nameUnits) == 28);

struct OpenObjectRequest {
  MessageHeader header;
  uint32_t type;
  uint32_t flags;
  uint32_t access;  // granted to the new handle
  uint32_t nameUnits;
};
static_assert(sizeof(OpenObjectRequest) == 32);

struct HandleRequest {
  MessageHeader header;
  uint64_t handle;
};
static_assert(sizeof(HandleRequest) == 24 && offsetof(HandleRequest, handle) == 16);

// `access` is what the handle was granted, generic rights mapped.
struct ObjectReply {
  ReplyHeader reply;
  uint64_t handle;
  uint32_t slot;
  uint32_t type;
  uint32_t existed;
  uint32_t access;
};
static_assert(sizeof(ObjectReply) == 48 && offsetof(ObjectReply, slot) == 32);

// The calling process, or a process's own handle to itself, where a
// request names a process or a handle by value.
inline constexpr uint64_t kCallerProcess = ~uint64_t{0};
inline constexpr uint32_t kDuplicateCloseSource = 1;
inline constexpr uint32_t kDuplicateSameAccess = 2;

// Answered with ObjectReply: the new handle's value in the target process
// (0 when there is no target), what it names and grants.
struct DuplicateHandleRequest {
  MessageHeader header;
  uint64_t sourceProcess;
  uint64_t sourceHandle;
  uint64_t targetProcess;  // 0: close the source only
  uint32_t access;
  uint32_t options;  // kDuplicate*
  uint32_t flags;    // kInherit
  uint32_t reserved;
};
static_assert(sizeof(DuplicateHandleRequest) == 56 && offsetof(DuplicateHandleRequest, access) == 40);

// Answered with ObjectReply.
struct OpenProcessRequest {
  MessageHeader header;
  uint32_t processId;
  uint32_t access;
  uint32_t flags;  // kInherit
  uint32_t reserved;
};
static_assert(sizeof(OpenProcessRequest) == 32);

struct CreateThreadRequest {
  MessageHeader header;
  uint32_t flags;
  uint32_t reserved;
};
static_assert(sizeof(CreateThreadRequest) == 24);

struct ThreadExitedRequest {
  MessageHeader header;
  uint32_t slot;
  uint32_t reserved;
};
static_assert(sizeof(ThreadExitedRequest) == 24);

// kShowWindowGiven: bits 16-31 hold the show state the starter gave.
enum ProcessFlags : uint32_t { kInheritHandles = 1, kShowWindowGiven = 2 };

// The texts follow in this order: application name (possibly empty), command line,
// environment block ("NAME=value" entries each ending in 0, and a final 0;
// none: the daemon's own environment), current directory (none: "C:\").
// The desktop of the STARTUPINFOW follows the directory (none: the
// starter's). A program's child runs as its parent's user in its session;
// only a tool (no process of the machine) may name another user
// (MachineUser, 0: the interactive user). With a token (a handle of the
// caller, CreateProcessAsUserW) the child runs as the token's user in its
// session. The creation flags reach the launch log.
struct CreateProcessRequest {
  MessageHeader header;
  uint32_t flags;
  uint32_t applicationUnits;
  uint32_t commandLineUnits;
  uint32_t user;
  uint32_t environmentUnits;
  uint32_t directoryUnits;
  uint32_t desktopUnits;
  uint32_t creationFlags;
  uint64_t token;
};
static_assert(sizeof(CreateProcessRequest) == 56);

struct CreateProcessReply {
  ReplyHeader reply;
  uint64_t processHandle;
  uint64_t threadHandle;
  uint32_t processSlot;
  uint32_t threadSlot;
  uint32_t processId;
  uint32_t threadId;
};
static_assert(sizeof(CreateProcessReply) == 56 && offsetof(CreateProcessReply, processId) == 48);

struct ExitCodeRequest {
  MessageHeader header;
  uint32_t exitCode;
  uint32_t reserved;
};
static_assert(sizeof(ExitCodeRequest) == 24);

// By handle from a program; by process id (handle 0) from a tool.
struct TerminateRequest {
  MessageHeader header;
  uint64_t handle;
  uint32_t processId;
  uint32_t exitCode;
};
static_assert(sizeof(TerminateRequest) == 32);

struct QueryProcessRequest {
  MessageHeader header;
  uint32_t processId;
  uint32_t reserved;
};
static_assert(sizeof(QueryProcessRequest) == 24);

struct QueryProcessReply {
  ReplyHeader reply;
  uint32_t running;
  uint32_t exitCode;
};
static_assert(sizeof(QueryProcessReply) == 32);

// The bodies of the tools' listing requests.
struct EmptyRequest {
  MessageHeader header;
};
static_assert(sizeof(EmptyRequest) == 16);

// ListProcesses: the processes after `afterProcessId` in pid order, as many
// as one reply holds; a reply with `more` set was cut, and the next request
// starts after its last entry.
struct ListProcessesRequest {
  MessageHeader header;
  uint32_t afterProcessId;  // 0 for the first page
  uint32_t reserved;
};
static_assert(sizeof(ListProcessesRequest) == 24);

inline constexpr size_t kListTextUnits = 80;

struct ProcessEntry {
  uint32_t processId;
  uint32_t parentId;
  uint32_t running;
  uint32_t exitCode;
  uint32_t handles;
  uint32_t reserved;
  char16_t commandLine[kListTextUnits];  // truncated, zero-padded
};
static_assert(sizeof(ProcessEntry) == 184);

struct ObjectEntry {
  uint32_t slot;
  uint32_t type;
  uint32_t references;
  uint32_t word;
  char16_t name[kListTextUnits];
};
static_assert(sizeof(ObjectEntry) == 176);

// count entries follow (ProcessEntry or ObjectEntry), or bytes of UTF-8 text
// for DumpRecorder.
struct ListReply {
  ReplyHeader reply;
  uint32_t count;
  uint32_t more;  // ListProcesses: 1 when entries after the last one did not fit
};
static_assert(sizeof(ListReply) == 32);

struct CountsReply {
  ReplyHeader reply;
  uint32_t objects;
  uint32_t handles;
  uint32_t processes;
  uint32_t names;
};
static_assert(sizeof(CountsReply) == 40);

}  // namespace machine
