// Checks on the driver's use of the kernel, built into debug builds
// (TAVRA_VERIFIER). A violation is recorded and traced, never fatal, so that a
// test can assert on it.
#pragma once

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

enum class VerifierRule {
  WaitAtDispatch,
  PagedCallAtDispatch,
  LockOrderCycle,
  LongDpc,
  PoolLeak,
  IrpOutstandingAtRemove,
  InjectedFailure,
  // A URB whose transfer or structure reaches past the pool block it lives
  // in; the bus refuses it (checked in every build).
  UsbTransferOutsideBuffer,
  // Extended processor state (AVX) used outside a saved region, or a save
  // restored out of order or on another thread.
  ExtendedStateUnsaved,
};

struct VerifierReport {
  VerifierRule rule;
  std::string text;
};

class Verifier {
 public:
  static constexpr bool Enabled() {
#ifdef TAVRA_VERIFIER
    return true;
#else
    return false;
#endif
  }

  // How long a DPC routine may run (its own time, docs/kernel.md): 1 ms in
  // an optimised build, more where the build itself is slower.
  static std::chrono::microseconds LongDpcLimit();

  void Report(VerifierRule rule, std::string text);
  std::vector<VerifierReport> Reports() const;
  size_t Count(VerifierRule rule) const;
  // Every report except injected failures, which are expected events.
  size_t Faults() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<VerifierReport> reports_;
};

const char *VerifierRuleName(VerifierRule rule);

}  // namespace Kernel

// Kernel code built with the verifier announces each use of extended
// processor state (AVX registers) here, since no one can see the registers
// themselves; a use outside a KeSaveExtendedProcessorState region of the
// calling thread that covers `mask` is a verifier fault.
extern "C" void KernelVerifierExtendedStateUse(ULONG64 mask);
