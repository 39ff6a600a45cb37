/*
 * Keeps, per thread, the kernel-set time of the dispatcher slot that last woke the thread and the
 * dispatch time of its last synchronous device request, and hands both to the platform probes.
 */
#include "LatencyProbes.h"

#include <platform/LatencyProbes.h>

namespace win32 {
namespace {

// Zero until the thread has noted a value.
thread_local uint64_t lastWakeKernelSetAt = 0;
thread_local uint64_t lastRequestDispatchedAt = 0;

}  // namespace

void NoteWokenBy(const machine::DispatcherSlot &slot) {
  lastWakeKernelSetAt = slot.kernelSetAt.load(std::memory_order_relaxed);
}

void NoteRequestDispatchedAt(uint64_t nanoseconds) { lastRequestDispatchedAt = nanoseconds; }

}  // namespace win32

uint64_t platform::LastWakeKernelSetAt() { return win32::lastWakeKernelSetAt; }

uint64_t platform::LastRequestDispatchedAt() { return win32::lastRequestDispatchedAt; }
