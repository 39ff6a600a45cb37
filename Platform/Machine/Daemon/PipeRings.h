// The shared memory segments of the pipe instances (one each, see
// <machine/PipeRing.h>). The daemon decides the states; after every change it
// publishes them into the segments, asks for the data the pipes drop (a
// disconnect, an end that closed) to be dropped and wakes every sleeper so
// that it looks again, all without the segment's lock, which programs hold.
// The data itself moves between the ends without the daemon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include <machine/PipeRing.h>

#include "NamedPipes.h"

namespace machine {

class PipeRings {
 public:
  PipeRings() = default;
  ~PipeRings();
  PipeRings(const PipeRings &) = delete;
  PipeRings &operator=(const PipeRings &) = delete;

  // Brings the segments in line with the pipes: new instances get one, gone
  // instances have both ends marked closed before theirs is released.
  void Sync(const NamedPipes &pipes);
  // The instance's segment (-1 when it has none), its size and its client
  // generation.
  int Segment(const void *instance, size_t *bytes, uint32_t *generation) const;

 private:
  struct Entry {
    int fd = -1;
    PipeRingHeader *header = nullptr;
    size_t bytes = 0;
    const void *client = nullptr;
    bool seen = false;
  };
  static bool Make(const PipeInstanceView &view, Entry &entry);
  static void Update(Entry &entry, const PipeInstanceView &view);
  static void Release(Entry &entry);

  std::unordered_map<const void *, Entry> segments_;
};

}  // namespace machine
