#include "Runtime.h"

using namespace Kernel;

namespace {
constexpr int PagedBit = 1;
}

extern "C" {

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
  Runtime &runtime = Runtime::Get();
  if (Verifier::Enabled() && (type & PagedBit) && CurrentThread().irql > APC_LEVEL)
    runtime.GetVerifier().Report(VerifierRule::PagedCallAtDispatch,
                                 "paged pool allocation with tag '" + PoolTagText(tag) + "'");
  return runtime.GetPool().Allocate(type, bytes, tag);
}

void ExFreePoolWithTag(PVOID p, ULONG tag) { Runtime::Get().GetPool().Free(p, tag); }

void ExFreePool(PVOID p) { Runtime::Get().GetPool().Free(p, 0); }

// Page-rounded and page-aligned. User space has no physical addresses, so the
// highest acceptable address cannot be honoured and is not looked at.
PVOID MmAllocateContiguousMemory(SIZE_T bytes, PHYSICAL_ADDRESS) {
  return Runtime::Get().GetPool().Allocate(NonPagedPool, ROUND_TO_PAGES(bytes), ContiguousMemoryTag, PAGE_SIZE);
}

void MmFreeContiguousMemory(PVOID base) { Runtime::Get().GetPool().Free(base, ContiguousMemoryTag); }

}  // extern "C"
