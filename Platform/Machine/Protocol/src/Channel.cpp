/*
 * Carries request and reply messages to the daemon over a Unix SOCK_SEQPACKET socket under the
 * system root, optionally with one file descriptor attached through SCM_RIGHTS. SendPacket and
 * ReceivePacket each move one whole packet and retry on EINTR. Channel::Call stamps a sequence
 * number and size into the request header, sends it and reads the single reply while holding a
 * mutex, so concurrent callers never interleave their requests and replies.
 */
#include <machine/Channel.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace machine {

bool SendPacket(int fd, const void *data, size_t bytes, int passFd) {
  // iovec takes a non-const pointer; sendmsg only reads from it.
  iovec io{const_cast<void *>(data), bytes};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  // The buffer holds exactly one descriptor's control message and is aligned so the CMSG macros
  // can address it; it is attached only when passFd is not negative.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
    sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // A short send counts as failure; a seqpacket message goes out whole or not at all.
  return sent == static_cast<ssize_t>(bytes);
}

long ReceivePacket(int fd, void *buffer, size_t capacity, int *receivedFd) {
  iovec io{buffer, capacity};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t got;
  do {
    // MSG_CMSG_CLOEXEC marks any received descriptor close-on-exec as it arrives.
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (receivedFd) *receivedFd = -1;
  // The first passed descriptor goes to the caller, and every other one is closed, or all of them
  // when receivedFd is null. This happens before the length check below.
  for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    int passed;
    std::memcpy(&passed, CMSG_DATA(header), sizeof(int));
    if (receivedFd && *receivedFd < 0)
      *receivedFd = passed;
    else
      close(passed);
  }
  // A reply larger than capacity is cut by the kernel and flagged MSG_TRUNC; that counts as
  // failure, like an error or an end of stream.
  if (got <= 0 || (message.msg_flags & MSG_TRUNC)) return -1;
  return got;
}

Channel::~Channel() {
  if (fd_ >= 0) close(fd_);
}

int Channel::ConnectToRoot(const char *systemRoot) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = std::string(systemRoot) + "/Machine/daemon.sock";
  // sun_path must also hold the terminating null.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Channel::Call(const void *request, size_t bytes, std::vector<uint8_t> &reply, int *receivedFd, int passFd) {
  std::lock_guard<std::mutex> guard(lock_);
  // Works on a copy, so the header can be stamped without writing to the caller's buffer; the
  // request must begin with a MessageHeader.
  std::vector<uint8_t> out(static_cast<const uint8_t *>(request), static_cast<const uint8_t *>(request) + bytes);
  auto *header = reinterpret_cast<MessageHeader *>(out.data());
  header->sequence = ++sequence_;
  header->size = static_cast<uint32_t>(bytes);
  if (!SendPacket(fd_, out.data(), out.size(), passFd)) return false;
  // Made large enough for any permitted message, then shrunk to the length actually received.
  reply.resize(kMaxMessage);
  long got = ReceivePacket(fd_, reply.data(), reply.size(), receivedFd);
  if (got < static_cast<long>(sizeof(ReplyHeader))) return false;
  reply.resize(static_cast<size_t>(got));
  // The reply must echo this call's sequence number; any other number makes Call fail.
  return reinterpret_cast<const MessageHeader *>(reply.data())->sequence == sequence_;
}

}  // namespace machine
