#include "HostSockets.h"

#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace win32 {

int HostUdpSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

int HostClose(int fd) { return close(fd); }

long HostSendTo(int fd, const void *data, size_t bytes, int flags, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = port;
  to.sin_addr.s_addr = address;
  return sendto(fd, data, bytes, flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
}

bool HostLookupIPv4(const char *name, uint32_t *address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

bool HostName(char *name, size_t length) {
  return gethostname(name, length) == 0 && std::memchr(name, 0, length) != nullptr;
}

}  // namespace win32
