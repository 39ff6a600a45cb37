// libFuzzer entry for the daemon's requests: a fresh daemon in this process
// per input (its registry loaded from a small snapshot, no kernel modules),
// fed datagrams as its loop receives them from two connected sockets, one
// after another. An input is a list of records: a byte whose low bit picks
// the connection and whose next two bits pass a memory file along (a
// surface's: 64 KiB, sealed against shrinking or, with both bits, not
// sealed), a 16-bit little-endian length, then that many bytes of
// datagram. Replies are read and dropped (with any descriptor they pass).
// A connection attaches as this process with Hello; the other can then
// become its I/O channel, as a program's threads do. A connection the
// daemon closes gets nothing more. Nothing here spawns a program: the fuzz
// machine has no drive C.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <machine/Channel.h>

#include "Daemon.h"

namespace {

// What the installer leaves, so that the registry requests find keys.
constexpr char kHive[] =
    "tavra-registry-snapshot 1\n"
    "generation 1\n"
    "key 1 Machine\\Software\n"
    "key 1 Machine\\Software\\Wow6432Node\n"
    "key 1 Machine\\Software\\Wow6432Node\\ZARN\n"
    "key 1 Machine\\Software\\Wow6432Node\\ZARN\\Tavra\n"
    "value 1 43003a005c000000 InstallDir\n"
    "value 4 02000000 Devices\n";

// The machine's folder, removed at exit (held in a buffer that outlives the
// exit handlers).
const char *Root() {
  static char root[] = "/dev/shm/tavra-fuzz-XXXXXX";
  static const bool made = [] {
    if (mkdtemp(root) == nullptr) std::abort();
    for (const char *folder : {"/Logs", "/Registry"}) std::filesystem::create_directories(root + std::string(folder));
    std::atexit([] { std::filesystem::remove_all(root); });
    return true;
  }();
  return made ? root : nullptr;
}

struct Peer {
  int ours = -1;
  int daemons = -1;
  bool known = false;  // to the daemon, which closes its end then
  bool open = true;
};

// Reads every reply waiting; false once the daemon has closed its end.
bool Drain(Peer &peer) {
  static uint8_t buffer[machine::kMaxMessage];
  for (;;) {
    errno = 0;
    if (machine::ReceivePacket(peer.ours, buffer, sizeof buffer) < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// The descriptor a record passes: none (0), a sealed memory file (1, 2) or
// one that may still shrink (3).
int MemoryFile(int kind) {
  if (kind == 0) return -1;
  int fd = memfd_create("fuzz-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, 65536) != 0) std::abort();
  if (kind != 3) fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string root = Root();
  std::ofstream(root + "/Registry/hive.txt", std::ios::trunc) << kHive;
  std::filesystem::remove(root + "/Registry/journal.bin");
  {
    machine::Daemon daemon(root);
    if (!daemon.Open()) std::abort();
    Peer peers[2];
    for (Peer &peer : peers) {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
      peer.ours = ends[0];
      peer.daemons = ends[1];
      fcntl(peer.ours, F_SETFL, O_NONBLOCK);
      fcntl(peer.daemons, F_SETFL, O_NONBLOCK);
    }
    size_t at = 0;
    while (size - at >= 3) {
      Peer &peer = peers[data[at] & 1];
      int passed = data[at] >> 1 & 3;
      size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
      const uint8_t *datagram = data + at + 3;
      at += 3 + length;
      if (!peer.open) continue;
      // A datagram arrives whole, in a buffer of its own size.
      std::vector<uint8_t> received(datagram, datagram + length);
      daemon.Deliver(peer.daemons, received.data(), received.size(), MemoryFile(passed));
      peer.known = true;
      peer.open = Drain(peer);
    }
    for (Peer &peer : peers) {
      if (!peer.known)
        close(peer.daemons);
      else if (peer.open)
        daemon.Drop(peer.daemons);
      close(peer.ours);
    }
    daemon.Close();
  }
  return 0;
}
