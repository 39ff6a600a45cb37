// The clipboard's state, with Windows' rules: one thread at a time holds it
// open; the window it opened with becomes the owner when it empties it;
// formats are set and read only while open; every empty and every set
// moves the sequence number on. The daemon keeps the machine's (its
// clipboard service); a process outside a machine keeps its own. Callers
// are named by process and thread; not thread-safe (each keeper locks or
// runs on one thread).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace machine {

class ClipboardStore {
 public:
  // 0, or ERROR_ACCESS_DENIED while another thread holds it open. The
  // holder opening again keeps it, with the new window.
  uint32_t Open(uint32_t processId, uint32_t threadId, uint64_t owner);
  // 0, or ERROR_CLIPBOARD_NOT_OPEN when the caller does not hold it.
  uint32_t Close(uint32_t processId, uint32_t threadId);
  // Drops every format; the opener's window becomes the owner, the one
  // before goes to *previousOwner (0: none).
  uint32_t Empty(uint32_t processId, uint32_t threadId, uint64_t *previousOwner);
  // No data: the format is registered for delayed rendering.
  uint32_t Set(uint32_t processId, uint32_t threadId, uint32_t format, std::optional<std::vector<uint8_t>> data);
  // The format's data; ERROR_NOT_FOUND when it is not there or has none.
  uint32_t Get(uint32_t processId, uint32_t threadId, uint32_t format, const std::vector<uint8_t> **data) const;
  bool Available(uint32_t format) const { return formats_.count(format) != 0; }
  uint32_t sequence() const { return sequence_; }
  uint64_t owner() const { return owner_; }
  // A process went: its hold ends, and when it owned the clipboard the
  // formats it would have rendered go (the data it put stays, ownerless).
  void ForgetProcess(uint32_t processId);

 private:
  bool Holds(uint32_t processId, uint32_t threadId) const {
    return openProcess_ == processId && openThread_ == threadId && openProcess_ != 0;
  }

  uint32_t openProcess_ = 0;
  uint32_t openThread_ = 0;
  uint64_t openWindow_ = 0;
  uint64_t owner_ = 0;
  uint32_t ownerProcess_ = 0;
  uint32_t sequence_ = 0;
  std::map<uint32_t, std::optional<std::vector<uint8_t>>> formats_;
};

}  // namespace machine
