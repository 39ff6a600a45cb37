// Heap allocations (operator new) on one thread, counted by a replaced
// global operator new: a host counts what the driver's buffer-switch thread
// allocates while it streams. ThreadSanitizer's runtime (linked statically
// by clang) already defines operator new: under it nothing is counted.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#define ASIO_TESTS_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ASIO_TESTS_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ASIO_TESTS_COUNT_ALLOCATIONS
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
