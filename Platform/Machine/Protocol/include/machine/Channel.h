// One request/reply connection to the daemon over a SOCK_SEQPACKET socket,
// shared by the threads of a process.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <machine/Protocol.h>

namespace machine {

bool SendPacket(int fd, const void *data, size_t bytes, int passFd = -1);
// Returns the packet's size, or -1; a descriptor that came with it is stored
// in *receivedFd when that is given (else closed).
long ReceivePacket(int fd, void *buffer, size_t capacity, int *receivedFd = nullptr);

class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel();
  Channel(const Channel &) = delete;
  Channel &operator=(const Channel &) = delete;

  // Connects to Machine/daemon.sock under the system root.
  static int ConnectToRoot(const char *systemRoot);

  // Sends one request (with passFd when given) and waits for its reply. A
  // false result means the daemon is gone.
  bool Call(const void *request, size_t bytes, std::vector<uint8_t> &reply, int *receivedFd = nullptr,
            int passFd = -1);

  int fd() const { return fd_; }

 private:
  std::mutex lock_;
  int fd_;
  uint32_t sequence_ = 0;
};

}  // namespace machine
