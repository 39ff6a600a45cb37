// Interlocked singly linked lists over a 16-byte compare-exchange (this file
// is compiled with -mcx16, so the exchange is one cmpxchg16b). The halves of
// the header and an entry's link are read with atomic loads: a torn or stale
// pair only makes the exchange fail and the loop try again.
#include <interlockedapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Pair = unsigned __int128;

constexpr ULONGLONG kDepthMask = 0xFFFF;
constexpr ULONGLONG kSequenceStep = 0x10000;

void RequireAligned(const void *address, const char *what) {
  if (reinterpret_cast<uintptr_t>(address) % MEMORY_ALLOCATION_ALIGNMENT == 0) return;
  std::fprintf(stderr, "interlocked list: %s %p is not aligned to %d bytes\n", what, address,
               MEMORY_ALLOCATION_ALIGNMENT);
  std::abort();
}

struct Header {
  PSLIST_ENTRY first;
  ULONGLONG sequence;
};

Header Read(PSLIST_HEADER head) {
  return {__atomic_load_n(&head->HeaderX64.Next, __ATOMIC_ACQUIRE),
          __atomic_load_n(&head->HeaderX64.Sequence, __ATOMIC_ACQUIRE)};
}

Pair Pack(const Header &header) {
  return static_cast<Pair>(reinterpret_cast<uintptr_t>(header.first)) | (static_cast<Pair>(header.sequence) << 64);
}

bool Exchange(PSLIST_HEADER head, const Header &seen, const Header &next) {
  return __sync_bool_compare_and_swap(reinterpret_cast<Pair *>(head), Pack(seen), Pack(next));
}

// The next state's sequence: changes counted in the high bits, the depth in
// the low 16 (which wrap as Windows' do past 65535 entries).
ULONGLONG Advance(ULONGLONG sequence, int depthChange) {
  const ULONGLONG depth = (sequence + static_cast<ULONGLONG>(static_cast<LONGLONG>(depthChange))) & kDepthMask;
  return ((sequence & ~kDepthMask) + kSequenceStep) | depth;
}

}  // namespace

void WINAPI InitializeSListHead(PSLIST_HEADER head) {
  RequireAligned(head, "header");
  __atomic_store_n(&head->HeaderX64.Next, nullptr, __ATOMIC_RELAXED);
  __atomic_store_n(&head->HeaderX64.Sequence, 0, __ATOMIC_RELEASE);
}

PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER head, PSLIST_ENTRY entry) {
  RequireAligned(head, "header");
  RequireAligned(entry, "entry");
  for (;;) {
    const Header seen = Read(head);
    __atomic_store_n(&entry->Next, seen.first, __ATOMIC_RELAXED);
    if (Exchange(head, seen, {entry, Advance(seen.sequence, 1)})) return seen.first;
  }
}

PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER head) {
  RequireAligned(head, "header");
  for (;;) {
    const Header seen = Read(head);
    if (!seen.first) return nullptr;
    PSLIST_ENTRY next = __atomic_load_n(&seen.first->Next, __ATOMIC_RELAXED);
    if (Exchange(head, seen, {next, Advance(seen.sequence, -1)})) return seen.first;
  }
}

PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER head) {
  RequireAligned(head, "header");
  for (;;) {
    const Header seen = Read(head);
    if (!seen.first) return nullptr;
    if (Exchange(head, seen, {nullptr, (seen.sequence & ~kDepthMask) + kSequenceStep})) return seen.first;
  }
}

USHORT WINAPI QueryDepthSList(PSLIST_HEADER head) {
  RequireAligned(head, "header");
  return static_cast<USHORT>(__atomic_load_n(&head->HeaderX64.Sequence, __ATOMIC_ACQUIRE) & kDepthMask);
}
