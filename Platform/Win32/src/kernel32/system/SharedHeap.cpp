/*
 * Serves VirtualAlloc and VirtualFree from one heap in memory shared with the daemon. EnsureMapped
 * reserves an address range, asks the daemon over MachineLink for the memory file, and maps the
 * file over that reservation. Allocate, Free and Holds each take lock_ and work on two maps of
 * byte offsets from base_: free_ maps each free run's offset to its length, and used_ does the
 * same for each allocation. The first kSharedHeapHeaderBytes stay outside the free map for the
 * shared header. A change of MachineLink generation makes the next Allocate map a new heap.
 */
#include "SharedHeap.h"

#include <errhandlingapi.h>
#include <memoryapi.h>
#include <winerror.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <machine/DeviceMessages.h>
#include <machine/Futex.h>

#include "MachineLink.h"

namespace win32 {

namespace {
// Every block is at least 64-byte aligned and a multiple of 64 bytes long.
constexpr size_t kGrain = 64;
constexpr size_t kPage = 4096;

// to must be a power of two: RoundUp(100, 64) is 128.
size_t RoundUp(size_t value, size_t to) { return (value + to - 1) & ~(to - 1); }
}  // namespace

// Never destroyed: what frees into it during the process's exit (a device
// handle's ring, closed by another static's destructor) must find it whole.
SharedHeap &SharedHeap::Get() {
  static SharedHeap &heap = *new SharedHeap;
  return heap;
}

// The range is reserved here first, so the daemon learns where the process
// sees it before the memory file exists. A process that has moved to another
// machine gets a new heap; the old one stays mapped (blocks may live in it)
// and its completion waiter is woken to move over.
bool SharedHeap::EnsureMapped() {
  char *old = base_.load();
  // Allocate calls this under lock_, so two threads cannot both map a heap for one generation.
  if (old != nullptr && MachineLink::Get().generation() == generation_) return true;
  // PROT_NONE with MAP_NORESERVE claims the addresses without committing memory.
  void *reserved =
      mmap(nullptr, machine::kSharedHeapBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  machine::MapSharedHeapRequest request{machine::HeaderFor<machine::MapSharedHeapRequest>(machine::Op::MapSharedHeap),
                                        reinterpret_cast<uint64_t>(reserved), machine::kSharedHeapBytes};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  int fd = -1;
  bool called = MachineLink::Get().Call(&request, sizeof request, reply, &error, &fd);
  // MAP_FIXED puts the file exactly over the reservation, at the address the daemon was sent.
  void *mapped = called && error == 0 && fd >= 0
                     ? mmap(reserved, machine::kSharedHeapBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0)
                     : MAP_FAILED;
  // The mapping keeps the file, so the descriptor can be closed either way.
  if (fd >= 0) close(fd);
  if (mapped == MAP_FAILED) {
    munmap(reserved, machine::kSharedHeapBytes);
    // When the call itself failed, the last error is left as the failed call left it.
    if (called) SetLastError(error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // The old heap's offsets are dropped; from here on Free and Holds see only the new range.
  free_.clear();
  used_.clear();
  free_[machine::kSharedHeapHeaderBytes] = machine::kSharedHeapBytes - machine::kSharedHeapHeaderBytes;
  generation_ = MachineLink::Get().generation();
  // The release store publishes the new mapping only after the maps and generation are set.
  base_.store(static_cast<char *>(mapped), std::memory_order_release);
  if (old != nullptr) {
    auto *header = reinterpret_cast<machine::SharedHeapHeader *>(old);
    // Bumping completions before the wake lets a waiter on the old header see a changed value and
    // move over.
    header->completions.fetch_add(1);
    machine::FutexWakeAll(&header->completions);
  }
  return true;
}

void *SharedHeap::Allocate(size_t bytes, size_t alignment) {
  // For example, 100 bytes become 128, and any alignment below 64 is raised to 64.
  bytes = RoundUp(bytes == 0 ? 1 : bytes, kGrain);
  alignment = alignment < kGrain ? kGrain : alignment;
  std::lock_guard guard(lock_);
  if (!EnsureMapped()) return nullptr;
  // First fit over the free runs in offset order.
  for (auto range = free_.begin(); range != free_.end(); ++range) {
    auto [offset, size] = *range;
    size_t start = RoundUp(offset, alignment);
    // A run at offset 64 of 4096 bytes, with 4096-byte alignment, starts at 4096 and leaves only
    // 64 usable bytes.
    if (start - offset > size || bytes > size - (start - offset)) continue;
    free_.erase(range);
    // The gap before the aligned start and the tail after the block both stay free.
    if (start > offset) free_[offset] = start - offset;
    if (start + bytes < offset + size) free_[start + bytes] = offset + size - start - bytes;
    used_[start] = bytes;
    char *base = base_.load();
    // Every block is handed out zeroed.
    std::memset(base + start, 0, bytes);
    return base + start;
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

bool SharedHeap::Free(void *address) {
  std::lock_guard guard(lock_);
  char *base = base_.load();
  // Only an address in the current range that is the start of a block is accepted; an interior or
  // already-freed address gives false.
  if (base == nullptr || address < base || address >= base + machine::kSharedHeapBytes) return false;
  auto used = used_.find(static_cast<char *>(address) - base);
  if (used == used_.end()) return false;
  auto [offset, size] = *used;
  used_.erase(used);
  // The run is merged with the free run that follows and then with the one that ends where it
  // starts, so free runs never lie side by side.
  auto next = free_.find(offset + size);
  if (next != free_.end()) {
    size += next->second;
    free_.erase(next);
  }
  auto previous = free_.lower_bound(offset);
  if (previous != free_.begin() && (--previous)->first + previous->second == offset) {
    previous->second += size;
    return true;
  }
  free_[offset] = size;
  return true;
}

bool SharedHeap::Holds(const void *address) {
  std::lock_guard guard(lock_);
  const char *base = base_.load();
  // After a generation change this is false until Allocate maps the new heap.
  if (base == nullptr || generation_ != MachineLink::Get().generation() || address < base ||
      address >= base + machine::kSharedHeapBytes)
    return false;
  return used_.count(static_cast<const char *>(address) - base) != 0;
}

}  // namespace win32

using namespace win32;

extern "C" {

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only committed read-write memory at an address of the heap's choice is served.
  if (address != nullptr || !(allocationType & MEM_COMMIT) || (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) ||
      protect != PAGE_READWRITE) {
    Trace("VirtualAlloc", "only committed read-write memory at an address of the system's choice is implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  // The size is rounded up to whole pages on a page boundary: 5000 bytes become 8192.
  return SharedHeap::Get().Allocate(RoundUp(size, kPage), kPage);
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  if (freeType != MEM_RELEASE) {
    Trace("VirtualFree", "only MEM_RELEASE is implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  // MEM_RELEASE frees the whole block, so the size must be 0.
  if (size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!SharedHeap::Get().Free(address)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
