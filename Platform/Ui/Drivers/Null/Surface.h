// The Null display driver's picture of a top-level window: 32-bit pixels
// (0xXXRRGGBB, rows top-down, no padding; the top byte is unused, and
// drawing with cairo sets it, so readers mask it) in a memory file of its own, so
// that the machine daemon can map it to take screenshots from outside the
// process (sealed at its size: the daemon takes no file that could shrink
// under its reads). A memory file per surface rather than the process's shared
// heap: a full-desktop window takes 5 MiB of the heap's 64.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ui {

class Surface {
 public:
  Surface(LONG width, LONG height);
  ~Surface();
  Surface(const Surface &) = delete;
  Surface &operator=(const Surface &) = delete;

  // The picture keeps what fits of its old content; new parts are black.
  void Resize(LONG width, LONG height);

  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  uint32_t *Pixels() { return pixels_; }
  int MemoryFile() const { return fd_; }
  // Whether the machine daemon has this memory file (a resize makes a new one).
  bool Shared() const { return shared_; }
  void MarkShared() { shared_ = true; }

 private:
  void Map(LONG width, LONG height);
  void Unmap();

  LONG width_ = 0;
  LONG height_ = 0;
  int fd_ = -1;
  uint32_t *pixels_ = nullptr;
  size_t bytes_ = 0;
  bool shared_ = false;
};

}  // namespace ui
