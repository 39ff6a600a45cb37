#include <kernel/Verifier.h>

#include <algorithm>

#include <machine/Sanitizers.h>

#include "Runtime.h"

namespace Kernel {

// The limit is meant for the code as it ships: ThreadSanitizer, the
// fuzzer's coverage hooks on every branch and comparison, and
// AddressSanitizer on unoptimised code (the CI tree) slow it some tenfold;
// an unoptimised build alone some threefold (and more on a loaded machine,
// where CPUs share caches).
std::chrono::microseconds Verifier::LongDpcLimit() {
#if defined(TAVRA_THREAD_SANITIZER) || defined(TAVRA_ADDRESS_SANITIZER) || defined(TAVRA_FUZZ_COVERAGE)
  return std::chrono::milliseconds(10);
#elif !defined(__OPTIMIZE__)
  return std::chrono::milliseconds(4);
#else
  return std::chrono::milliseconds(1);
#endif
}

const char *VerifierRuleName(VerifierRule rule) {
  switch (rule) {
    case VerifierRule::WaitAtDispatch:
      return "blocking wait at DISPATCH_LEVEL";
    case VerifierRule::PagedCallAtDispatch:
      return "paged call at DISPATCH_LEVEL";
    case VerifierRule::LockOrderCycle:
      return "lock order cycle";
    case VerifierRule::LongDpc:
      return "DPC longer than 1 ms";
    case VerifierRule::PoolLeak:
      return "pool leak at unload";
    case VerifierRule::IrpOutstandingAtRemove:
      return "IRP outstanding at remove";
    case VerifierRule::InjectedFailure:
      return "injected allocation failure";
    case VerifierRule::UsbTransferOutsideBuffer:
      return "USB transfer outside its buffer";
    case VerifierRule::ExtendedStateUnsaved:
      return "extended processor state used or restored outside its saved region";
  }
  return "?";
}

void Verifier::Report(VerifierRule rule, std::string text) {
  Runtime::Trace("verifier: " + std::string(VerifierRuleName(rule)) + ": " + text);
  std::lock_guard guard(lock_);
  reports_.push_back({rule, std::move(text)});
}

std::vector<VerifierReport> Verifier::Reports() const {
  std::lock_guard guard(lock_);
  return reports_;
}

size_t Verifier::Count(VerifierRule rule) const {
  std::lock_guard guard(lock_);
  return static_cast<size_t>(
      std::count_if(reports_.begin(), reports_.end(), [&](const VerifierReport &r) { return r.rule == rule; }));
}

size_t Verifier::Faults() const {
  std::lock_guard guard(lock_);
  return static_cast<size_t>(std::count_if(reports_.begin(), reports_.end(), [](const VerifierReport &r) {
    return r.rule != VerifierRule::InjectedFailure;
  }));
}

void Verifier::Clear() {
  std::lock_guard guard(lock_);
  reports_.clear();
}

}  // namespace Kernel
