// The kernel modes a driver test program runs in, read once from the
// environment, so that one program serves every run CTest makes of it
// (tavra_add_test's RUNS): TAVRA_KERNEL_TEST_MODE is "Deterministic" (the
// default: the clock advances whenever the kernel idles, one DPC thread),
// "MultiCpu" (the same clock, a DPC thread per processor, where a stop
// overlaps completions on other processors) or "RealTime" (the real-time
// clock, several DPC threads).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <kernel/Host.h>

struct KernelTestMode {
  Kernel::ClockMode clock;
  Kernel::DpcMode dpc;

  bool RealTime() const { return clock == Kernel::ClockMode::RealTime; }
  Kernel::HostOptions Options() const {
    Kernel::HostOptions options;
    options.clock = clock;
    options.dpc = dpc;
    return options;
  }
};

inline const KernelTestMode &TestKernelMode() {
  static const KernelTestMode mode = [] {
    const char *name = std::getenv("TAVRA_KERNEL_TEST_MODE");
    if (!name || !*name || !std::strcmp(name, "Deterministic"))
      return KernelTestMode{Kernel::ClockMode::AutoAdvance, Kernel::DpcMode::Deterministic};
    if (!std::strcmp(name, "MultiCpu")) return KernelTestMode{Kernel::ClockMode::AutoAdvance, Kernel::DpcMode::MultiCpu};
    if (!std::strcmp(name, "RealTime")) return KernelTestMode{Kernel::ClockMode::RealTime, Kernel::DpcMode::MultiCpu};
    std::fprintf(stderr, "TAVRA_KERNEL_TEST_MODE=%s: not Deterministic, MultiCpu or RealTime\n", name);
    std::exit(2);
  }();
  return mode;
}
