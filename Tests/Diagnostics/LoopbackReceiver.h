// A UDP socket on the loopback that receives the framework's UDP log: its
// port for the log's target, and the datagrams in order (each receive waits
// at most 10 s; "(none)" when nothing came).
#pragma once

#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

class LoopbackReceiver {
 public:
  LoopbackReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    timeval bound{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
  }
  ~LoopbackReceiver() { close(fd_); }
  LoopbackReceiver(const LoopbackReceiver &) = delete;
  LoopbackReceiver &operator=(const LoopbackReceiver &) = delete;

  int port() const { return port_; }
  std::string Next() {
    char buffer[4096];
    ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
    return got < 0 ? "(none)" : std::string(buffer, static_cast<size_t>(got));
  }

 private:
  int fd_;
  int port_ = 0;
};
