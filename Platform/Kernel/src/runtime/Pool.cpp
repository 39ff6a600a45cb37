/*
 * Serves kernel pool allocations from malloc. Each block is over-allocated so that a BlockHeader
 * sits directly before an aligned user pointer. Allocate and Free keep per-tag usage and a map of
 * live blocks under lock_; FindBlock uses that map to resolve interior addresses, and Free
 * bug-checks on a bad header or a mismatched tag. Failure injection makes chosen allocations
 * return null for tests, after a count of skips.
 */
#include <kernel/Pool.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "Runtime.h"
#include <machine/Sanitizers.h>

#ifdef TAVRA_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace Kernel {

namespace {

// Under AddressSanitizer a block is addressable to its exact requested size:
// the alignment slack after it is poisoned, so a read one byte past the end is
// reported like one past a heap block.
void PoisonSlack([[maybe_unused]] const void *end, [[maybe_unused]] size_t bytes) {
#ifdef TAVRA_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(end, bytes);
#endif
}

void UnpoisonSlack([[maybe_unused]] const void *end, [[maybe_unused]] size_t bytes) {
#ifdef TAVRA_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(end, bytes);
#endif
}

constexpr ULONG LiveMagic = 0x6C6F6F50;   // "Pool"
constexpr ULONG FreedMagic = 0x65657246;  // "Free"

// Holds raw (the malloc result), bytes (the size requested) and total (the size passed to malloc).
struct BlockHeader {
  void *raw;
  SIZE_T bytes;
  SIZE_T total;
  ULONG tag;
  ULONG magic;
};

PUCHAR SlackOf(const BlockHeader *header, PVOID user) { return static_cast<PUCHAR>(user) + header->bytes; }
// The slack runs from the end of the requested bytes to the end of the malloc block.
size_t SlackBytes(const BlockHeader *header, PVOID user) {
  return static_cast<size_t>(static_cast<PUCHAR>(header->raw) + header->total - SlackOf(header, user));
}

BlockHeader *HeaderOf(PVOID p) { return static_cast<BlockHeader *>(p) - 1; }

}  // namespace

// The low byte comes first, and any byte outside printable ASCII becomes '.', so tag 0 prints as
// "....".
std::string PoolTagText(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

PVOID Pool::Allocate(POOL_TYPE, SIZE_T bytes, ULONG tag, SIZE_T alignment) {
  // An injected failure returns before any memory or usage changes.
  if (ShouldFail(tag)) return nullptr;
  // The alignment must be a nonzero power of two for the mask below to work. With 64-bit pointers
  // the header is 32 bytes: raw 0x1000 and alignment 64 give start 0x1020 and user 0x1040, with
  // the header at 0x1020. Because user is never below start, the header always fits.
  SIZE_T total = bytes + alignment + sizeof(BlockHeader);
  void *raw = std::malloc(total);
  if (raw == nullptr) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader);
  auto user = (start + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
  auto *header = HeaderOf(reinterpret_cast<PVOID>(user));
  *header = {raw, bytes, total, tag, LiveMagic};
  PoisonSlack(SlackOf(header, reinterpret_cast<PVOID>(user)), SlackBytes(header, reinterpret_cast<PVOID>(user)));
  std::lock_guard guard(lock_);
  TagUsage &usage = usage_[tag];
  ++usage.liveBlocks;
  usage.liveBytes += bytes;
  ++usage.allocations;
  // Keyed by user address, so FindBlock can search by address.
  live_.emplace(user, std::make_pair(bytes, tag));
  return reinterpret_cast<PVOID>(user);
}

void Pool::Free(PVOID p, ULONG expectedTag) {
  BlockHeader *header = HeaderOf(p);
  if (header->magic != LiveMagic) KeBugCheckEx(0xC2, 7, reinterpret_cast<ULONG_PTR>(p), header->magic, 0);
  // An expected tag of 0 skips the tag check.
  if (expectedTag != 0 && expectedTag != header->tag)
    KeBugCheckEx(0xC2, 0x9A, reinterpret_cast<ULONG_PTR>(p), expectedTag, header->tag);
  {
    std::lock_guard guard(lock_);
    TagUsage &usage = usage_[header->tag];
    --usage.liveBlocks;
    usage.liveBytes -= header->bytes;
    live_.erase(reinterpret_cast<uintptr_t>(p));
  }
  // Stale lock-order edges are dropped before the memory is freed, because the address may be
  // reused.
  Runtime::ForgetMemory(p, header->bytes);
  header->magic = FreedMagic;
  // The slack is unpoisoned before free, so malloc can reuse those bytes.
  UnpoisonSlack(SlackOf(header, p), SlackBytes(header, p));
  std::free(header->raw);
}

void Pool::InjectFailures(ULONG tag, size_t skip, size_t count) {
  std::lock_guard guard(lock_);
  injectTag_ = tag;
  injectSkip_ = skip;
  injectCount_ = count;
  // The atomic flag lets ShouldFail skip the mutex when nothing is being injected.
  injecting_.store(count != 0, std::memory_order_release);
}

void Pool::ClearInjection() { InjectFailures(0, 0, 0); }

bool Pool::ShouldFail(ULONG tag) {
  if (!injecting_.load(std::memory_order_acquire)) return false;
  {
    std::lock_guard guard(lock_);
    // An injected tag of 0 matches every tag. With skip 2 and count 1, two matching allocations
    // succeed, the third fails, and injection then ends.
    if (injectCount_ == 0 || (injectTag_ != 0 && injectTag_ != tag)) return false;
    if (injectSkip_ > 0) {
      --injectSkip_;
      return false;
    }
    if (--injectCount_ == 0) injecting_.store(false, std::memory_order_release);
    ++usage_[tag].injectedFailures;
  }
  // The failure is reported after lock_ is released.
  Runtime::Get().GetVerifier().Report(VerifierRule::InjectedFailure, "allocation with tag '" + PoolTagText(tag) + "'");
  return true;
}

bool Pool::FindBlock(const void *p, Block &block) const {
  auto address = reinterpret_cast<uintptr_t>(p);
  std::lock_guard guard(lock_);
  auto after = live_.upper_bound(address);
  if (after == live_.begin()) return false;
  auto found = std::prev(after);
  // A zero-byte block still owns its first address. A 16-byte block at 0x2000 contains 0x200F but
  // not 0x2010.
  if (address >= found->first + std::max<SIZE_T>(found->second.first, 1)) return false;
  block = {reinterpret_cast<const void *>(found->first), found->second.first, found->second.second};
  return true;
}

std::map<ULONG, TagUsage> Pool::Usage() const {
  std::lock_guard guard(lock_);
  return usage_;
}

TagUsage Pool::Usage(ULONG tag) const {
  std::lock_guard guard(lock_);
  auto found = usage_.find(tag);
  // A tag that was never used returns zeroed usage.
  return found == usage_.end() ? TagUsage{} : found->second;
}

}  // namespace Kernel
