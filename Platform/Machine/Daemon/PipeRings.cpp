/*
 * Keeps one memfd-backed shared segment per pipe instance, keyed by the instance pointer, and
 * mirrors the states NamedPipes decides into it. Sync marks every entry unseen, walks the
 * instances to make missing segments and update each one, then releases whatever stayed unseen.
 * Update and Release write only atomics and publish to wake sleepers. Segment hands the fd, size
 * and client generation to whoever passes the segment on.
 */
#include "PipeRings.h"


#include <sys/mman.h>
#include <unistd.h>

namespace machine {

namespace {

// Stores the end's view; true when anything differs.
bool Store(PipeRingEnd &end, const PipeEndView &view) {
  bool changed = false;
  // exchange returns the old value, so every field is written but changed turns true only when one
  // actually differs.
  auto store = [&changed](std::atomic<uint32_t> &field, uint32_t value) { changed |= field.exchange(value) != value; };
  store(end.open, view.open);
  store(end.canRead, view.canRead);
  store(end.canWrite, view.canWrite);
  store(end.messageRead, view.messageRead);
  store(end.nowait, view.nowait);
  store(end.overlapped, view.overlapped);
  return changed;
}

}  // namespace

PipeRings::~PipeRings() {
  for (auto &[instance, entry] : segments_) Release(entry);
}

bool PipeRings::Make(const PipeInstanceView &view, Entry &entry) {
  entry.bytes = PipeRingBytes(view.quotaToServer, view.quotaToClient);
  // MFD_CLOEXEC keeps the fd out of exec'd children; the fd reaches a process only through
  // Segment.
  entry.fd = memfd_create("pipe-instance", MFD_CLOEXEC);
  if (entry.fd < 0) return false;
  void *base = MAP_FAILED;
  // When ftruncate fails, base stays MAP_FAILED, so one cleanup path covers both failures.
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

// Without the segment's lock, which a program may hold: the states are
// stored as atomics, the data a change drops is left for the next end that
// locks, and the published word wakes every sleeper to look again.
void PipeRings::Update(Entry &entry, const PipeInstanceView &view) {
  PipeRingHeader &header = *entry.header;
  auto state = static_cast<PipeRingState>(view.state);
  // Only the step into Disconnected counts, so later syncs of a disconnected instance neither
  // clear again nor bump the generation.
  bool cutOff = state == PipeRingState::Disconnected && header.state.load() != PipeRingState::Disconnected;
  // A change from client A to client B counts as new too, not just a first client.
  bool newClient = view.client && view.client != entry.client;
  if (cutOff || newClient) {
    // A disconnect discards both directions and detaches the client end; a
    // new client starts on empty rings.
    PipeRingRequestClear(header.toServer);
    PipeRingRequestClear(header.toClient);
    header.generation.fetch_add(1);
  } else if (!view.client && entry.client) {
    PipeRingRequestClear(header.toClient);
  }
  if (header.server.open.load() && !view.server.open) PipeRingRequestClear(header.toServer);
  // The client comparison also catches a client going back to null.
  bool changed = cutOff || newClient || view.client != entry.client;
  changed |= header.state.exchange(state) != state;
  changed |= Store(header.server, view.server);
  changed |= Store(header.client, view.clientEnd);
  entry.client = view.client;
  if (changed) PipeRingPublish(header);
}

void PipeRings::Release(Entry &entry) {
  PipeRingHeader &header = *entry.header;
  header.server.open.store(0);
  header.client.open.store(0);
  PipeRingPublish(header);
  munmap(entry.header, entry.bytes);
  close(entry.fd);
}

void PipeRings::Sync(const NamedPipes &pipes) {
  for (auto &[instance, entry] : segments_) entry.seen = false;
  pipes.ForEachInstance([&](const PipeInstanceView &view) {
    auto found = segments_.find(view.id);
    if (found == segments_.end()) {
      Entry entry;
      // A failed make leaves the instance without a segment; Segment returns -1 for it until a
      // later Sync succeeds.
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
    // erase returns the next iterator, so the loop advances without invalidation.
    it = segments_.erase(it);
  }
}

int PipeRings::Segment(const void *instance, size_t *bytes, uint32_t *generation) const {
  auto found = segments_.find(instance);
  if (found == segments_.end()) return -1;
  *bytes = found->second.bytes;
  *generation = found->second.header->generation.load();
  return found->second.fd;
}

}  // namespace machine
