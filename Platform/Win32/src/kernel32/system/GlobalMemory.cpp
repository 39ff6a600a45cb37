// Global memory blocks of this process: a table of the live ones under one
// lock, so that a stale or foreign handle is refused rather than followed.
#include "GlobalMemory.h"

#include "MachineLink.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace win32 {
namespace {

// Each live allocation's record, reached only through the map below while its lock is held.
struct Block {
  BYTE *data = nullptr;  // malloc'd; never null, even for 0 bytes
  size_t size = 0;
  bool movable = false;
  // Counts locks on a movable block only; a fixed block's count stays 0.
  UINT locks = 0;
};

// A movable block's handle is the address of this token, never its data.
struct MovableToken {
  // Each movable block gets a distinct address, which serves as its handle.
  char unused;
};

// live maps each handle GlobalAlloc gave out to its block, and lock guards both the map and every
// Block in it.
struct Blocks {
  std::mutex lock;
  std::map<HGLOBAL, Block> live;

  // Callers must hold lock; an unknown handle sets ERROR_INVALID_HANDLE.
  Block *Find(HGLOBAL memory) {
    auto found = live.find(memory);
    if (found == live.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return &found->second;
  }
};

Blocks &TheBlocks() {
  static Blocks blocks;
  return blocks;
}

}  // namespace

bool ResizeGlobalBlock(HGLOBAL memory, size_t bytes) {
  Blocks &blocks = TheBlocks();
  std::lock_guard<std::mutex> held(blocks.lock);
  Block *block = blocks.Find(memory);
  if (!block || !block->movable) return false;
  // A resize to 0 asks for 1 byte so that data stays non-null, and a failed realloc leaves the old
  // bytes in place.
  auto *data = static_cast<BYTE *>(std::realloc(block->data, bytes ? bytes : 1));
  if (!data) return false;
  // Growing from 10 to 16 bytes zeroes bytes 10 through 15.
  if (bytes > block->size) std::memset(data + block->size, 0, bytes - block->size);
  block->data = data;
  // A size of 0 makes GlobalLock report ERROR_DISCARDED for this block.
  block->size = bytes;
  return true;
}

bool WithGlobalBlock(HGLOBAL memory, const std::function<void(BYTE *, size_t)> &access) {
  Blocks &blocks = TheBlocks();
  std::lock_guard<std::mutex> held(blocks.lock);
  Block *block = blocks.Find(memory);
  if (!block) return false;
  // access runs while the non-recursive lock is held, so it must not call any function here that
  // takes the lock.
  access(block->data, block->size);
  return true;
}

}  // namespace win32

using namespace win32;

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Other flags are only traced, and the allocation goes ahead.
  if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT))
    Trace("GlobalAlloc", "flags other than GMEM_MOVEABLE and GMEM_ZEROINIT are ignored");
  Block block;
  block.size = bytes;
  block.movable = (flags & GMEM_MOVEABLE) != 0;
  block.data =
      static_cast<BYTE *>((flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1));
  if (!block.data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A fixed block's handle is its data pointer, so GlobalLock returns the handle itself.
  HGLOBAL handle = block.movable ? static_cast<HGLOBAL>(new MovableToken) : static_cast<HGLOBAL>(block.data);
  Blocks &blocks = TheBlocks();
  std::lock_guard<std::mutex> held(blocks.lock);
  // The memory is allocated outside the lock, which is taken only to insert the block.
  blocks.live.emplace(handle, block);
  return handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  Blocks &blocks = TheBlocks();
  std::lock_guard<std::mutex> held(blocks.lock);
  Block *block = blocks.Find(memory);
  if (!block) return nullptr;
  if (block->movable && block->size == 0) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  // Only movable blocks count their locks, so GlobalUnlock on a fixed block reports
  // ERROR_NOT_LOCKED.
  if (block->movable) ++block->locks;
  return block->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  Blocks &blocks = TheBlocks();
  std::lock_guard<std::mutex> held(blocks.lock);
  Block *block = blocks.Find(memory);
  if (!block) return FALSE;
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // With two locks held, the first unlock returns TRUE and the second returns FALSE with the last
  // error set to NO_ERROR.
  if (--block->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  Blocks &blocks = TheBlocks();
  std::lock_guard<std::mutex> held(blocks.lock);
  Block *block = blocks.Find(memory);
  // An unknown handle gives 0, with the error set by Find.
  return block ? block->size : 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  Blocks &blocks = TheBlocks();
  std::lock_guard<std::mutex> held(blocks.lock);
  Block *block = blocks.Find(memory);
  // On failure the handle is returned; on success the result is null.
  if (!block) return memory;
  std::free(block->data);
  // The token is deleted only for a movable block, because a fixed block's handle is its data,
  // which was freed above.
  if (block->movable) delete static_cast<MovableToken *>(memory);
  blocks.live.erase(memory);
  return nullptr;
}

}  // extern "C"
