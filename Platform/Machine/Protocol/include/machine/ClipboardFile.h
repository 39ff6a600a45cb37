// Clipboard data too large for one message crosses between a process and
// the daemon's clipboard service in a memory file passed with the message,
// in either direction. Both ends write and read it here.
#pragma once

#include <cstdint>
#include <vector>

namespace machine {

// A memory file (close-on-exec) holding `data`; -1 on failure.
int ClipboardFileOf(const std::vector<uint8_t> &data);

// Exactly `bytes` bytes of a passed memory file into `out`: false when the
// file's size is not `bytes` (the sender lied or the file changed) or a read
// fails. Reads from offset 0 whatever the file's position.
bool ReadClipboardFile(int fd, uint64_t bytes, std::vector<uint8_t> &out);

}  // namespace machine
