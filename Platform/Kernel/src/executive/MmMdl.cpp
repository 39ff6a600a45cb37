// MDLs. A user-mode probe succeeds only for memory the requestor shares with
// the kernel; anything else raises, as a bad user address does on Windows.
#include <cstdio>

#include "Runtime.h"

using namespace Kernel;

extern "C" {

// The MDL comes from nonpaged pool under MdlTag, so IoFreeMdl must free it with that same tag.
// With an IRP, a primary MDL replaces irp->MdlAddress, and a secondary one is appended at the end
// of the Next chain. For example, with MdlAddress = A and A->Next = null, a secondary B sets
// A->Next = B.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN, PIRP irp) {
  auto *mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), MdlTag));
  if (mdl == nullptr) return nullptr;
  *mdl = {};
  MmInitializeMdl(mdl, virtualAddress, length);
  if (irp != nullptr) {
    if (!secondaryBuffer) {
      irp->MdlAddress = mdl;
    } else {
      PMDL *tail = &irp->MdlAddress;
      while (*tail != nullptr) tail = &(*tail)->Next;
      *tail = mdl;
    }
  }
  return mdl;
}

void IoFreeMdl(PMDL mdl) { ExFreePoolWithTag(mdl, MdlTag); }

// In KernelMode the address is used as it stands. In UserMode the requestor must map the range;
// with no requestor, or a failed map, the call traces and raises before any MDL field changes.
// Process keeps the requestor so that MmUnlockPages can unmap the range.
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION) {
  PVOID address = MmGetMdlVirtualAddress(mdl);
  PVOID mapped = address;
  if (mode == UserMode) {
    Requestor *requestor = CurrentRequestor();
    mapped = requestor != nullptr ? requestor->MapUserRange(address, mdl->ByteCount) : nullptr;
    if (mapped == nullptr) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "MmProbeAndLockPages: %p+%u is not memory the process shares with the kernel (use VirtualAlloc)",
                    address, mdl->ByteCount);
      Runtime::Trace(text);
      ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    }
    mdl->Process = requestor;
  }
  mdl->MappedSystemVa = mapped;
  mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

// Only a locked user-mode MDL (Process set) is unmapped. A kernel-mode lock only loses its flags,
// and a second unlock finds Process null and just clears the flags again.
void MmUnlockPages(PMDL mdl) {
  if (mdl->Process != nullptr && (mdl->MdlFlags & MDL_PAGES_LOCKED))
    static_cast<Requestor *>(mdl->Process)->UnmapUserRange(MmGetMdlVirtualAddress(mdl), mdl->ByteCount);
  mdl->Process = nullptr;
  mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

// Returns the address fixed at probe or build time; it does not map anything new. Only kernel-mode
// requests are served, and an MDL that is neither locked nor built for nonpaged pool bugchecks.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE, PVOID, ULONG, ULONG) {
  if (mode != KernelMode) {
    Runtime::Trace("MmMapLockedPagesSpecifyCache into user mode: not implemented");
    return nullptr;
  }
  if (!(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)))
    KeBugCheckEx(0x4E, reinterpret_cast<ULONG_PTR>(mdl), 0, 0, 0);
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return mdl->MappedSystemVa;
}

// No mapping was made, so only the flag is dropped.
void MmUnmapLockedPages(PVOID, PMDL mdl) { mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA; }

}  // extern "C"
