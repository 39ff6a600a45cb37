/*
 * Sends diagnostic text as UDP datagrams through one process-wide socket, guarded by a mutex. The
 * first SendUdpLog resolves the target, opens the socket and sends three launch datagrams. After
 * that the host and port passed in are ignored, and each non-empty text goes out as one datagram.
 */
#include "Utilities/Diagnostics/UdpLogSender.h"

#include <winsock2.h>

#include <cstring>

#include "ObjectBase/Mutex.h"

namespace VN {

namespace {

struct UdpLog {
  Mutex lock;
  SOCKET socket = INVALID_SOCKET;
  sockaddr_in target{};
};

UdpLog &Log() {
  // Never destroyed: debug buffers flush into it during static destruction.
  static UdpLog *log = new UdpLog;
  return *log;
}

// The first IPv4 address of the name as dotted text, or empty.
std::string AddressOf(const char *name) {
  hostent *found = gethostbyname(name);
  if (!found || found->h_addrtype != AF_INET || !found->h_addr_list || !found->h_addr_list[0]) return {};
  in_addr address;
  std::memcpy(&address, found->h_addr_list[0], sizeof(address));
  return inet_ntoa(address);
}

void Send(UdpLog &log, const char *text, size_t bytes) {
  sendto(log.socket, text, static_cast<int>(bytes), 0, reinterpret_cast<const sockaddr *>(&log.target),
         sizeof(log.target));
}

bool StartOnce(UdpLog &log, const std::string &host, int port) {
  // An open socket means the target is fixed. A failed socket() leaves the socket invalid, so the
  // next call starts over.
  if (log.socket != INVALID_SOCKET) return true;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  std::string address = host.empty() ? std::string() : AddressOf(host.c_str());
  char ownName[65] = {};
  // An empty or unresolvable host falls back to this computer's first IPv4 address, then to the
  // loopback.
  if (address.empty() && gethostname(ownName, 64) == 0) address = AddressOf(ownName);
  if (address.empty()) address = "127.0.0.1";
  in_addr parsed{};
  // The dotted text is resolved back to binary form. If that fails, the address keeps its initial
  // value.
  hostent *numeric = gethostbyname(address.c_str());
  if (numeric && numeric->h_addr_list && numeric->h_addr_list[0])
    std::memcpy(&parsed, numeric->h_addr_list[0], sizeof(parsed));
  log.target = {};
  log.target.sin_family = AF_INET;
  log.target.sin_port = htons(static_cast<u_short>(port));
  log.target.sin_addr = parsed;
  log.socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (log.socket == INVALID_SOCKET) return false;
  for (const std::string &part : {std::string("*** APPLICATION Launched on "), address, std::string("***\n")})
    Send(log, part.data(), part.size());
  return true;
}

}  // namespace

void SendUdpLog(const std::string &host, int port, const std::string &text) {
  UdpLog &log = Log();
  CriticalSectionLock guard(log.lock);
  if (!StartOnce(log, host, port)) return;
  if (!text.empty()) Send(log, text.data(), text.size());
}

}  // namespace VN
