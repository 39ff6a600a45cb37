#include "Surface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ui {

Surface::Surface(LONG width, LONG height) { Map(width, height); }

Surface::~Surface() { Unmap(); }

void Surface::Map(LONG width, LONG height) {
  width_ = std::max<LONG>(width, 0);
  height_ = std::max<LONG>(height, 0);
  // A window of no pixels still has a page, so the file always exists.
  bytes_ = std::max<size_t>(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 4096);
  fd_ = memfd_create("tavra-window-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // Sealed at its size: the daemon maps the file and takes no file that
  // could shrink under its reads.
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes_)) != 0 ||
      fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    throw std::bad_alloc();
  shared_ = false;
  void *memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  pixels_ = static_cast<uint32_t *>(memory);
}

void Surface::Unmap() {
  if (pixels_) munmap(pixels_, bytes_);
  if (fd_ >= 0) close(fd_);
  pixels_ = nullptr;
  fd_ = -1;
}

void Surface::Resize(LONG width, LONG height) {
  if (width == width_ && height == height_) return;
  LONG oldWidth = width_, oldHeight = height_;
  uint32_t *old = pixels_;
  size_t oldBytes = bytes_;
  int oldFd = fd_;
  pixels_ = nullptr;
  fd_ = -1;
  Map(width, height);
  LONG rows = std::min(oldHeight, height_), columns = std::min(oldWidth, width_);
  for (LONG y = 0; y < rows; ++y)
    std::memcpy(pixels_ + static_cast<size_t>(y) * static_cast<size_t>(width_),
                old + static_cast<size_t>(y) * static_cast<size_t>(oldWidth), static_cast<size_t>(columns) * 4);
  munmap(old, oldBytes);
  close(oldFd);
}

}  // namespace ui
