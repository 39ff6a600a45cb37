/*
 * Counts operator new calls made on one chosen thread. A call to CountThisThreadsAllocations picks
 * the thread and zeroes the count, and StopCountingAllocations clears the thread and returns the
 * tally. The replacement new exists only when ASIO_TESTS_COUNT_ALLOCATIONS is set.
 */
#include "ThreadAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace AsioTesting {
namespace {

std::atomic<std::thread::id> g_countedThread{};
std::atomic<uint64_t> g_countedAllocations{0};

}  // namespace

void CountThisThreadsAllocations() {
  g_countedAllocations = 0;
  g_countedThread = std::this_thread::get_id();
}

uint64_t StopCountingAllocations() {
  g_countedThread = std::thread::id();
  return g_countedAllocations;
}

}  // namespace AsioTesting

#if ASIO_TESTS_COUNT_ALLOCATIONS
void *operator new(std::size_t size) {
  if (std::this_thread::get_id() == AsioTesting::g_countedThread.load(std::memory_order_relaxed))
    AsioTesting::g_countedAllocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request is turned into one byte so that new still returns a non-null block.
  if (void *block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
#endif
