/*
 * Checks the counter-to-time conversions against an exact 128-bit reference, and checks that
 * sleeping advances the fixture's auto-advancing clock only at PASSIVE_LEVEL. The conversion cases
 * pair common counter frequencies with counters from zero up to values whose product with the
 * scale overflows 64 bits.
 */
#include <KernelTime.h>

#include "KernelFixture.h"

namespace {

TEST(KernelTime, Conversions) {
  struct Case {
    ULONGLONG frequency, counter;
  } cases[] = {
      {10'000'000, 0},         {10'000'000, 123'456'789'012}, {3'579'545, 3'579'545},
      {3'579'545, 1ULL << 40}, {3'579'545, ~0ULL >> 1},       {1'000'000'000, 0xFFFFFFFFFFFFULL},
  };
  for (const Case &c : cases) {
    auto exact = [&](ULONGLONG scale) {
      // Floor of counter × scale / frequency in 128-bit arithmetic; e.g. 3,579,545 counts at
      // 3,579,545 Hz give exactly 10,000,000 hundred-nanosecond units.
      return static_cast<ULONGLONG>(static_cast<unsigned __int128>(c.counter) * scale / c.frequency);
    };
    EXPECT_EQ(QpcTo100ns(c.frequency, c.counter), exact(10'000'000)) << c.frequency << " " << c.counter;
    EXPECT_EQ(QpcToNanoseconds(c.frequency, c.counter), exact(1'000'000'000)) << c.frequency << " " << c.counter;
  }
  EXPECT_EQ(QpcTo100ns(10'000'000, 987'654'321), 987'654'321u);
  EXPECT_EQ(QpcTo100ns(3'579'545, 3'579'545), 10'000'000u);
  // The test expects 0 for a zero frequency instead of a division by zero.
  EXPECT_EQ(QpcTo100ns(0, 1234), 0u);
}

using SleepTest = KernelFixture<Kernel::ClockMode::AutoAdvance>;

TEST_F(SleepTest, SleepsInKernelTimeOnlyAtPassiveLevel) {
  LONGLONG start = host.Now();
  SleepMilliseconds(750);
  EXPECT_EQ(host.Now() - start, 750 * Ms);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // At DISPATCH_LEVEL the sleep must return without advancing the clock, so the elapsed time stays
  // at 750 ms.
  SleepMilliseconds(750);
  KeLowerIrql(old);
  EXPECT_EQ(host.Now() - start, 750 * Ms);
  EXPECT_EQ(QueryTime100ns(), static_cast<ULONGLONG>(host.Now()));
}

}  // namespace
