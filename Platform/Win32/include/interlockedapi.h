// Interlocked singly linked lists: lock-free LIFO stacks of caller-owned
// entries. With the 64-bit ABI the header and every entry are aligned to 16
// bytes; a misaligned one ends the process with a message (Windows faults on
// it too). The header pairs the first entry with a depth and a sequence
// number that every change advances, and both change in one 16-byte
// compare-exchange, so a pop that raced with a pop and a push of the same
// entry cannot succeed with a stale successor (the ABA problem). An entry's
// memory must stay mapped while any thread may still pop from the list.
#pragma once

#include <winnt.h>

typedef struct alignas(16) _SLIST_ENTRY {
  struct _SLIST_ENTRY *Next;
} SLIST_ENTRY, *PSLIST_ENTRY;

typedef union alignas(16) _SLIST_HEADER {
  struct {
    ULONGLONG Alignment;
    ULONGLONG Region;
  };
  struct {
    PSLIST_ENTRY Next;    // the first entry
    ULONGLONG Sequence;   // low 16 bits: depth; high 48 bits: changes
  } HeaderX64;
} SLIST_HEADER, *PSLIST_HEADER;

static_assert(sizeof(SLIST_HEADER) == 16 && alignof(SLIST_HEADER) == 16 && alignof(SLIST_ENTRY) == 16);

#define MEMORY_ALLOCATION_ALIGNMENT 16

extern "C" {
WINBASEAPI void WINAPI InitializeSListHead(PSLIST_HEADER head);
// The previous first entry (null when the list was empty).
WINBASEAPI PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER head, PSLIST_ENTRY entry);
WINBASEAPI PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER head);
// Takes the whole chain at once; the list is empty afterwards.
WINBASEAPI PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER head);
WINBASEAPI USHORT WINAPI QueryDepthSList(PSLIST_HEADER head);
}
