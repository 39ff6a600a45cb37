// Request and reply bodies of window pictures.
//
// The display driver keeps each top-level window's pixels in a memory file
// of the program (0xXXRRGGBB, rows top-down, no padding; the top byte is
// unused and readers mask it). The program hands the daemon that file with
// ShareSurface (the descriptor rides along with the request) when the window
// is entered and after every resize, which makes a new file; the daemon
// maps it read-only, so that a screenshot needs nothing from the program. A
// file is taken only when it is a memory file sealed against shrinking and
// holds the stated pixels: a program that shrank a file the daemon has
// mapped would make the daemon's next read fault.
//
// Screenshot (tools only) answers with the picture in a memory file of its
// own, passed with the reply: one window's surface, or the desktop composed
// from every visible, non-minimised window's surface, bottom of the z-order
// first, over black.
#pragma once

#include <cstddef>
#include <cstdint>

#include <machine/Protocol.h>

namespace machine {

// Bounds of a window's surface: a side, and the pixels of the whole.
inline constexpr uint32_t kMaxSurfaceSide = 16384;
inline constexpr uint64_t kMaxSurfacePixels = uint64_t{64} << 20;

struct ShareSurfaceRequest {
  MessageHeader header;
  uint64_t hwnd;  // a top-level window of the sending process
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(ShareSurfaceRequest) == 32 && offsetof(ShareSurfaceRequest, width) == 24);

struct ScreenshotRequest {
  MessageHeader header;
  uint64_t hwnd;  // 0: the desktop
};
static_assert(sizeof(ScreenshotRequest) == 24);

// The pixels (0x00RRGGBB, rows top-down, no padding) are in the memory file
// that comes with the reply.
struct ScreenshotReply {
  ReplyHeader reply;
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(ScreenshotReply) == 32 && offsetof(ScreenshotReply, height) == 28);

}  // namespace machine
