/*
 * Moves clipboard data through an anonymous memory file. ClipboardFileOf writes the bytes into a
 * new memfd whose descriptor can be handed on. ReadClipboardFile reads the file back only when its
 * size equals the announced length.
 */
#include "machine/ClipboardFile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace machine {

int ClipboardFileOf(const std::vector<uint8_t> &data) {
  int fd = memfd_create("clipboard", MFD_CLOEXEC);
  if (fd >= 0 && write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size())) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool ReadClipboardFile(int fd, uint64_t bytes, std::vector<uint8_t> &out) {
  struct stat file {};
  if (fd < 0 || fstat(fd, &file) != 0 || static_cast<uint64_t>(file.st_size) != bytes) return false;
  out.resize(bytes);
  for (size_t at = 0; at < bytes;) {
    ssize_t got = pread(fd, out.data() + at, bytes - at, static_cast<off_t>(at));
    // A read of 0 means the file ended early, so the data is refused rather than looped on.
    if (got <= 0) return false;
    at += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace machine
