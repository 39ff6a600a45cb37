// What the stream over a global memory block needs beyond the public calls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>

namespace win32 {

// Changes a movable block's size, keeping what fits of its bytes (new bytes
// are zero); false for a fixed block or an unknown handle.
bool ResizeGlobalBlock(HGLOBAL memory, size_t bytes);

// Runs access on the block's bytes and size under the blocks' lock, so that
// no resize or free moves them meanwhile; false for an unknown handle.
bool WithGlobalBlock(HGLOBAL memory, const std::function<void(BYTE *data, size_t size)> &access);

}  // namespace win32
