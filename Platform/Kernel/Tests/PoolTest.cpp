/*
 * Tests the pool as a driver sees it: per-tag counts of live blocks, live bytes and allocations;
 * failures injected by tag, skip and count; page-rounded contiguous memory; and reads past a block
 * caught by AddressSanitizer. Each test reads the accounting through host.GetPool() from
 * KernelFixture.
 */
#include <cstring>

#include <machine/Sanitizers.h>

#include "KernelFixture.h"

namespace {

using Kernel::PoolTag;
using PoolTest = KernelFixture<>;

TEST_F(PoolTest, AccountsPerTag) {
  PVOID a = ExAllocatePoolWithTag(NonPagedPool, 100, PoolTag("VnDe"));
  PVOID b = ExAllocatePoolWithTag(NonPagedPool, 28, PoolTag("VnDe"));
  PVOID c = ExAllocatePoolWithTag(PagedPool, 8, PoolTag("Queu"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  std::memset(a, 0xAB, 100);
  auto usage = host.GetPool().Usage(PoolTag("VnDe"));
  EXPECT_EQ(usage.liveBlocks, 2u);
  // 100 + 28 = 128 bytes under "VnDe"; the "Queu" block is counted apart.
  EXPECT_EQ(usage.liveBytes, 128u);
  ExFreePoolWithTag(a, PoolTag("VnDe"));
  // A free without a tag still removes b from the "VnDe" counts.
  ExFreePool(b);
  ExFreePoolWithTag(c, PoolTag("Queu"));
  EXPECT_EQ(host.GetPool().Usage(PoolTag("VnDe")).liveBlocks, 0u);
  // allocations counts every allocation ever made, so it stays at 2 after both frees.
  EXPECT_EQ(host.GetPool().Usage(PoolTag("VnDe")).allocations, 2u);
}

TEST_F(PoolTest, InjectedFailures) {
  struct Case {
    ULONG injectTag;
    size_t skip;
    size_t count;
    std::vector<bool> succeeds;  // allocations alternate tags "PTwk", "Data"
  } cases[] = {
      {PoolTag("PTwk"), 0, 1, {false, true, true, true}},
      {PoolTag("PTwk"), 1, 1, {true, true, false, true}},
      {0, 1, 2, {true, false, false, true}},
  };
  // Allocation 0 is "PTwk", 1 is "Data", 2 is "PTwk", 3 is "Data". The second case skips one
  // "PTwk", so allocation 2 fails. Tag 0 matches any tag, so allocations 1 and 2 fail. That makes
  // 4 failures in all.
  for (const Case &c : cases) {
    host.GetPool().InjectFailures(c.injectTag, c.skip, c.count);
    for (size_t i = 0; i < c.succeeds.size(); ++i) {
      ULONG tag = i % 2 == 0 ? PoolTag("PTwk") : PoolTag("Data");
      PVOID p = ExAllocatePoolWithTag(NonPagedPool, 16, tag);
      EXPECT_EQ(p != nullptr, c.succeeds[i]) << "allocation " << i;
      if (p) ExFreePoolWithTag(p, tag);
    }
  }
  host.GetPool().ClearInjection();
  if (Kernel::Verifier::Enabled()) {
    EXPECT_EQ(host.GetVerifier().Count(Kernel::VerifierRule::InjectedFailure), 4u);
  }
}

TEST_F(PoolTest, ContiguousMemoryIsPageRoundedAndAligned) {
  PHYSICAL_ADDRESS highest;
  highest.QuadPart = 0xFFFFFFFF;
  PVOID p = MmAllocateContiguousMemory(5000, highest);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % PAGE_SIZE, 0u);
  // 5000 bytes round up to two pages, and the memset checks that both pages are writable.
  EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBytes, 2u * PAGE_SIZE);
  std::memset(p, 0, 2 * PAGE_SIZE);
  MmFreeContiguousMemory(p);
  host.GetPool().InjectFailures(Kernel::ContiguousMemoryTag, 0, 1);
  // With count 1, only this next contiguous allocation fails.
  EXPECT_EQ(MmAllocateContiguousMemory(100, highest), nullptr);
}

// The alignment slack after a block is no longer readable than the bytes past
// a heap block: a read one past a 40-byte block is reported.
TEST_F(PoolTest, ReadPastBlockIsReportedUnderAddressSanitizer) {
#ifdef TAVRA_ADDRESS_SANITIZER
  // Runs each death statement in a freshly started process instead of a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto readPast = [](SIZE_T bytes) {
    auto *p = static_cast<volatile UCHAR *>(ExAllocatePoolWithTag(NonPagedPool, bytes, PoolTag("Past")));
    return p[bytes];
  };
  EXPECT_DEATH(readPast(40), "AddressSanitizer");
  // A 13-byte block ends inside its alignment slack, and a read at offset 13 is still reported.
  EXPECT_DEATH(readPast(13), "AddressSanitizer");
#else
  GTEST_SKIP() << "needs an AddressSanitizer build";
#endif
}

}  // namespace
