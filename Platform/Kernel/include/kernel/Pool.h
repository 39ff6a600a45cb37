// Pool accounting per tag and allocation-failure injection.
#pragma once

#include <atomic>
#include <map>
#include <memory_resource>
#include <mutex>
#include <string>

#include <wdm.h>

namespace Kernel {

// Tags are kept as Windows shows them: the first character in the low byte.
constexpr ULONG PoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

// Contiguous memory is accounted and injected under its own tag.
constexpr ULONG ContiguousMemoryTag = PoolTag("MmCt");
// Work items come from the pool under this tag.
constexpr ULONG WorkItemTag = PoolTag("IoWk");
// IRPs and MDLs allocated for drivers.
constexpr ULONG IrpTag = PoolTag("Irp ");
constexpr ULONG MdlTag = PoolTag("Mdl ");

struct TagUsage {
  size_t liveBlocks = 0;
  size_t liveBytes = 0;
  size_t allocations = 0;
  size_t injectedFailures = 0;
};

class Pool {
 public:
  PVOID Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag, SIZE_T alignment = 16);
  void Free(PVOID p, ULONG expectedTag);

  // After `skip` more allocations with this tag (0: any tag) the next `count`
  // fail.
  void InjectFailures(ULONG tag, size_t skip, size_t count);
  void ClearInjection();

  // The live block that contains `p`: its start, size and tag.
  struct Block {
    const void *base;
    SIZE_T bytes;
    ULONG tag;
  };
  bool FindBlock(const void *p, Block &block) const;

  std::map<ULONG, TagUsage> Usage() const;
  TagUsage Usage(ULONG tag) const;

 private:
  bool ShouldFail(ULONG tag);

  mutable std::mutex lock_;
  std::map<ULONG, TagUsage> usage_;
  // The live blocks' index, its nodes recycled under lock_ rather than
  // taken from the heap on every allocation.
  std::pmr::unsynchronized_pool_resource liveNodes_;
  std::pmr::map<uintptr_t, std::pair<SIZE_T, ULONG>> live_{&liveNodes_};
  ULONG injectTag_ = 0;
  size_t injectSkip_ = 0;
  size_t injectCount_ = 0;
  // Whether an injection is armed: allocations skip the lock when none is.
  // Armed and cleared by the test thread between the runs it injects into.
  std::atomic<bool> injecting_{false};
};

std::string PoolTagText(ULONG tag);

}  // namespace Kernel
