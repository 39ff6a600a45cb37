// What the calling thread's last wait and last synchronous device request
// report to platform/LatencyProbes.h.
#pragma once

#include <cstdint>

#include <machine/Arena.h>

namespace win32 {

void NoteWokenBy(const machine::DispatcherSlot &slot);
void NoteRequestDispatchedAt(uint64_t nanoseconds);

}  // namespace win32
