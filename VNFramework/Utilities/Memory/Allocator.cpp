/*
 * Passes each IAllocator operation straight to the matching C heap function, and hands out one
 * process-wide SystemAllocator, made on first call and never deleted.
 */
#include "Utilities/Memory/Allocator.h"

#include <cstdlib>

namespace VN {

void *SystemAllocator::Allocate(size_t size) { return std::malloc(size); }

void *SystemAllocator::AllocateZeroed(size_t count, size_t size) { return std::calloc(count, size); }

void *SystemAllocator::Reallocate(void *block, size_t size) { return std::realloc(block, size); }

void SystemAllocator::Free(void *block) { std::free(block); }

IAllocator *GetSystemAllocator() {
  static auto *instance = new SystemAllocator;
  return instance;
}

}  // namespace VN
