// Request and reply bodies of the clipboard, which the daemon keeps for
// every process of the machine (one clipboard, as one window station has).
//
// A program's thread opens it (ClipboardOpen, with the window that becomes
// the owner at the next empty), empties it (ClipboardEmpty answers the
// previous owner, to which the caller then sends WM_DESTROYCLIPBOARD), puts
// formats on it and reads them while it holds it open, and closes it.
// Formats are kept as given: nothing converts one text format to another.
//
// Data: up to kMaxClipboardInlineBytes travels in the message after the
// body; more travels in a memory file of exactly its size that goes with
// the message (the request's, or the reply's), up to kMaxClipboardDataBytes
// (larger blocks are refused with ERROR_NOT_ENOUGH_MEMORY).
#pragma once

#include <machine/Protocol.h>

namespace machine {

inline constexpr uint32_t kMaxClipboardInlineBytes = 60 * 1024;
inline constexpr uint64_t kMaxClipboardDataBytes = uint64_t{64} << 20;

// ClipboardOpen: `owner` may be 0 (no owner window).
struct ClipboardOpenRequest {
  MessageHeader header;
  uint64_t owner;
  uint32_t threadId;
  uint32_t reserved;
};
static_assert(sizeof(ClipboardOpenRequest) == 32 && offsetof(ClipboardOpenRequest, threadId) == 24);

// ClipboardClose, ClipboardEmpty: the calling thread's.
struct ClipboardThreadRequest {
  MessageHeader header;
  uint32_t threadId;
  uint32_t reserved;
};
static_assert(sizeof(ClipboardThreadRequest) == 24);

// ClipboardEmpty's answer: the owner before the empty (0: none); the caller
// sends it WM_DESTROYCLIPBOARD.
struct ClipboardEmptyReply {
  ReplyHeader reply;
  uint64_t previousOwner;
};
static_assert(sizeof(ClipboardEmptyReply) == 32);

// ClipboardSet: kClipboardDelayed registers the format without data (its
// owner renders it on request, which this clipboard never makes: others
// find no data). Otherwise dataBytes of data follow (up to
// kMaxClipboardInlineBytes) or come as a memory file of that size.
inline constexpr uint32_t kClipboardDelayed = 1;
struct ClipboardSetRequest {
  MessageHeader header;
  uint32_t threadId;
  uint32_t format;
  uint32_t flags;
  uint32_t reserved;
  uint64_t dataBytes;
};
static_assert(sizeof(ClipboardSetRequest) == 40 && offsetof(ClipboardSetRequest, dataBytes) == 32);

// ClipboardGet: a format the caller reads while it holds the clipboard open.
struct ClipboardGetRequest {
  MessageHeader header;
  uint32_t threadId;
  uint32_t format;
};
static_assert(sizeof(ClipboardGetRequest) == 24);

// ClipboardGet's answer (ERROR_NOT_FOUND when the format is not there or
// has no data): dataBytes of data follow, or come as a memory file when
// more than kMaxClipboardInlineBytes.
struct ClipboardGetReply {
  ReplyHeader reply;
  uint64_t dataBytes;
};
static_assert(sizeof(ClipboardGetReply) == 32);

// ClipboardQuery: whether `format` is on the clipboard (0 asks nothing)
// and the sequence number, which every change by any process moves on.
struct ClipboardQueryRequest {
  MessageHeader header;
  uint32_t format;
  uint32_t reserved;
};
static_assert(sizeof(ClipboardQueryRequest) == 24);

struct ClipboardQueryReply {
  ReplyHeader reply;
  uint32_t available;
  uint32_t sequence;
};
static_assert(sizeof(ClipboardQueryReply) == 32);

}  // namespace machine
