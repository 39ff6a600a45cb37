#include "PipeRings.h"

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace machine {

namespace {

PipeRingEnd EndOf(const PipeEndView &view) {
  return {view.open, view.canRead, view.canWrite, view.messageRead, view.nowait, 0};
}

// Every sleeper of the segment looks again; wakes go out after the unlock.
void WakeAll(PipeRingHeader &header) {
  bool toServer = PipeRingBump(header.toServer);
  bool toClient = PipeRingBump(header.toClient);
  PipeRingUnlock(header);
  if (toServer) PipeRingWake(header.toServer);
  if (toClient) PipeRingWake(header.toClient);
}

}  // namespace

PipeRings::~PipeRings() {
  for (auto &[instance, entry] : segments_) Release(entry);
}

bool PipeRings::Make(const PipeInstanceView &view, Entry &entry) {
  entry.bytes = PipeRingBytes(view.quotaToServer, view.quotaToClient);
  entry.fd = memfd_create("pipe-instance", MFD_CLOEXEC);
  if (entry.fd < 0) return false;
  void *base = MAP_FAILED;
  if (ftruncate(entry.fd, static_cast<off_t>(entry.bytes)) == 0)
    base = mmap(nullptr, entry.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, entry.fd, 0);
  if (base == MAP_FAILED) {
    close(entry.fd);
    entry.fd = -1;
    return false;
  }
  PipeRingInit(base, view.quotaToServer, view.quotaToClient, view.messageType);
  entry.header = static_cast<PipeRingHeader *>(base);
  return true;
}

void PipeRings::Update(Entry &entry, const PipeInstanceView &view) {
  PipeRingHeader &header = *entry.header;
  PipeRingLock(header);
  auto state = static_cast<PipeRingState>(view.state);
  bool cutOff = state == PipeRingState::Disconnected && header.state != PipeRingState::Disconnected;
  bool newClient = view.client && view.client != entry.client;
  if (cutOff || newClient) {
    // A disconnect discards both directions and detaches the client end; a
    // new client starts on empty rings.
    PipeRingClear(header.toServer);
    PipeRingClear(header.toClient);
    ++header.generation;
  } else if (!view.client && entry.client) {
    PipeRingClear(header.toClient);
  }
  if (header.server.open && !view.server.open) PipeRingClear(header.toServer);
  PipeRingEnd server = EndOf(view.server);
  PipeRingEnd client = EndOf(view.clientEnd);
  bool changed = cutOff || newClient || view.client != entry.client || header.state != state ||
                 std::memcmp(&header.server, &server, sizeof(server)) != 0 ||
                 std::memcmp(&header.client, &client, sizeof(client)) != 0;
  entry.client = view.client;
  header.state = state;
  header.server = server;
  header.client = client;
  if (changed) return WakeAll(header);
  PipeRingUnlock(header);
}

void PipeRings::Release(Entry &entry) {
  PipeRingHeader &header = *entry.header;
  PipeRingLock(header);
  header.server.open = 0;
  header.client.open = 0;
  WakeAll(header);
  munmap(entry.header, entry.bytes);
  close(entry.fd);
}

void PipeRings::Sync(const NamedPipes &pipes) {
  for (auto &[instance, entry] : segments_) entry.seen = false;
  pipes.ForEachInstance([&](const PipeInstanceView &view) {
    auto found = segments_.find(view.id);
    if (found == segments_.end()) {
      Entry entry;
      if (!Make(view, entry)) return;
      found = segments_.emplace(view.id, entry).first;
    }
    found->second.seen = true;
    Update(found->second, view);
  });
  for (auto it = segments_.begin(); it != segments_.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    Release(it->second);
    it = segments_.erase(it);
  }
}

int PipeRings::Segment(const void *instance, size_t *bytes, uint32_t *generation) const {
  auto found = segments_.find(instance);
  if (found == segments_.end()) return -1;
  *bytes = found->second.bytes;
  PipeRingGuard guard(*found->second.header);
  *generation = found->second.header->generation;
  return found->second.fd;
}

}  // namespace machine
