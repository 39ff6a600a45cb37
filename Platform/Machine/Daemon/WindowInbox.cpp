/*
 * Keeps a process's window inbox: Share makes the shared ring on first use and hands out
 * descriptors, and Write appends 8-byte-aligned records, publishes the new write position and
 * wakes readers through the header's futex word.
 */
#include "WindowInbox.h"

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <machine/Futex.h>

namespace machine {

WindowInbox::~WindowInbox() {
  if (base_) munmap(base_, kWindowInboxBytes);
  if (fd_ >= 0) close(fd_);
}

int WindowInbox::Share() {
  if (fd_ < 0) {
    int fd = memfd_create("tavra-window-inbox", MFD_CLOEXEC);
    if (fd < 0) return -1;
    void *base = ftruncate(fd, static_cast<off_t>(kWindowInboxBytes)) == 0
                     ? mmap(nullptr, kWindowInboxBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    if (base == MAP_FAILED) {
      close(fd);
      return -1;
    }
    fd_ = fd;
    base_ = base;
  }
  // Every call returns a fresh duplicate for the caller to close; the inbox keeps its own.
  return fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

bool WindowInbox::Write(WindowInboxRecord record, const void *data) {
  if (!base_) return false;
  auto *header = static_cast<WindowInboxHeader *>(base_);
  uint8_t *ring = static_cast<uint8_t *>(base_) + kWindowInboxRingOffset;
  // Records take whole 8-byte steps: if sizeof(record) plus dataBytes is 37, the record takes 40.
  uint64_t bytes = (sizeof(record) + uint64_t{record.dataBytes} + 7) & ~uint64_t{7};
  uint64_t at = written_ % kWindowInboxRingBytes;
  // A record never wraps: if it would cross the ring's end, the rest of the ring becomes a Pad
  // record and the record starts at offset 0.
  uint64_t pad = at + bytes > kWindowInboxRingBytes ? kWindowInboxRingBytes - at : 0;
  uint64_t read = header->read.load(std::memory_order_acquire);
  uint64_t used = written_ - read;
  // A read position ahead of our write count is refused, as is a record that with its padding
  // would overrun unread bytes.
  if (read > written_ || used + pad + bytes > kWindowInboxRingBytes) return false;
  if (pad) {
    WindowInboxRecord filler{};
    filler.bytes = static_cast<uint32_t>(pad);
    filler.action = static_cast<uint32_t>(WindowAction::Pad);
    std::memcpy(ring + at, &filler, pad < sizeof(filler) ? pad : sizeof(filler));
    written_ += pad;
    at = 0;
  }
  record.bytes = static_cast<uint32_t>(bytes);
  std::memcpy(ring + at, &record, sizeof(record));
  if (record.dataBytes) std::memcpy(ring + at + sizeof(record), data, record.dataBytes);
  written_ += bytes;
  // The release store makes the copied bytes visible before the new write position.
  header->written.store(written_, std::memory_order_release);
  header->signal.fetch_add(1, std::memory_order_release);
  FutexWakeAll(&header->signal);
  return true;
}

}  // namespace machine
