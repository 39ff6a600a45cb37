// Request and reply bodies of the named-pipe service. Creating and opening go
// over any channel of the process; connects and waits go over the calling
// thread's I/O channel, where the daemon may answer later (when a client or
// an instance arrives) without holding up other threads. Data does not pass
// the daemon: it moves in the instance's shared rings (PipeRing.h).
#pragma once

#include <machine/Protocol.h>

namespace machine {

// The longest message a pipe carries (every ring holds one); longer writes
// are refused.
inline constexpr uint32_t kMaxPipeMessageBytes = 60 * 1024;
// The DACL recorded on a pipe is at most this long.
inline constexpr uint32_t kMaxPipeSecurityBytes = 8 * 1024;

// The name (nameUnits) follows, then the DACL of the descriptor given
// (aclBytes; none: the default DACL).
struct CreatePipeRequest {
  MessageHeader header;
  uint32_t openMode;  // PIPE_ACCESS_*, FILE_FLAG_FIRST_PIPE_INSTANCE, WRITE_DAC, ...
  uint32_t pipeMode;  // PIPE_TYPE_*, PIPE_READMODE_*, PIPE_NOWAIT, PIPE_REJECT_REMOTE_CLIENTS
  uint32_t maxInstances;
  uint32_t outBufferSize;
  uint32_t inBufferSize;
  uint32_t defaultTimeout;
  uint32_t flags;  // kInherit
  uint32_t nameUnits;
  uint32_t aclBytes;
  uint32_t reserved;
};
static_assert(sizeof(CreatePipeRequest) == 56 && offsetof(CreatePipeRequest, aclBytes) == 48);

// OpenPipeRequest's flags beside kInherit: the client end was opened with
// FILE_FLAG_OVERLAPPED.
inline constexpr uint32_t kPipeOverlapped = 0x100;
// A PipeConnect request's mask: answer ERROR_PIPE_LISTENING instead of
// waiting for a client (an overlapped connect's first try).
inline constexpr uint32_t kConnectNoWait = 1;

// The client side of CreateFileW; the name (nameUnits) follows.
struct OpenPipeRequest {
  MessageHeader header;
  uint32_t access;  // GENERIC_READ / GENERIC_WRITE / WRITE_DAC
  uint32_t flags;   // kInherit, kPipeOverlapped
  uint32_t qualityOfService;  // <machine/QualityOfService.h>
  uint32_t nameUnits;
};
static_assert(sizeof(OpenPipeRequest) == 32);

// Connect, disconnect, set mode, attach, get and set security (the ACL
// follows).
struct PipeRequest {
  MessageHeader header;
  uint64_t handle;
  uint32_t count;  // bytes of ACL after the body; the mode to set
  uint32_t mask;   // which mode bits a set-mode request changes; kConnectNoWait
};
static_assert(sizeof(PipeRequest) == 32 && offsetof(PipeRequest, count) == 24);

// WaitNamedPipeW; the name follows. The time-out is kept by the caller, which
// cancels the wait by its sequence number when it passes; queryDefault asks
// only for the pipe's default time-out (in the reply's count).
struct PipeWaitRequest {
  MessageHeader header;
  uint32_t nameUnits;
  uint32_t queryDefault;
};
static_assert(sizeof(PipeWaitRequest) == 24);

struct PipeCancelRequest {
  MessageHeader header;
  uint32_t sequence;  // of the pending request on this channel
  uint32_t error;     // its result if it is still pending
};
static_assert(sizeof(PipeCancelRequest) == 24);

// The recorded ACL follows a get-security answer (`count` bytes); a
// default-wait query answers its milliseconds in `count`.
struct PipeReply {
  ReplyHeader reply;
  uint32_t count;
  uint32_t reserved;
};
static_assert(sizeof(PipeReply) == 32 && offsetof(PipeReply, count) == 24);

// PipeAttach (a PipeRequest naming the end): the instance's shared rings
// come with the reply as a descriptor (<machine/PipeRing.h>).
struct PipeAttachReply {
  ReplyHeader reply;
  uint32_t server;      // 1 for the server end
  uint32_t generation;  // the client connection this end belongs to
  uint64_t bytes;       // of the segment
};
static_assert(sizeof(PipeAttachReply) == 40 && offsetof(PipeAttachReply, bytes) == 32);

}  // namespace machine
