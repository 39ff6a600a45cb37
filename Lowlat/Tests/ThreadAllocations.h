// Heap allocations (operator new) on one thread, counted by a replaced
// global operator new: a host counts what the driver's buffer-switch thread
// allocates while it streams. ThreadSanitizer's runtime (linked statically
// by clang) already defines operator new: under it nothing is counted.
#pragma once

#include <cstdint>

#include <machine/Sanitizers.h>

#if defined(TAVRA_THREAD_SANITIZER)
#define ASIO_TESTS_COUNT_ALLOCATIONS 0
#else
#define ASIO_TESTS_COUNT_ALLOCATIONS 1
#endif

namespace AsioTesting {

inline constexpr bool kCountsAllocations = ASIO_TESTS_COUNT_ALLOCATIONS;

// From now on the calling thread's allocations are counted, from zero (and
// no other thread's).
void CountThisThreadsAllocations();
// Ends the count; what it counted.
uint64_t StopCountingAllocations();

}  // namespace AsioTesting
