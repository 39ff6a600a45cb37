// The one way tests wait for something another thread or process does: poll
// an observable state until it holds, up to a bound. Tests never sleep for a
// state to come about, and never assert how fast it came.
//
// kWaitBound is the upper bound of every such wait (and of every bounded
// Windows wait in the tests). It only decides how long a broken test hangs
// before it fails, so it is generous; the sanitizer trees run several times
// slower, and a loaded CI machine slower still, so it grows with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <machine/Sanitizers.h>
#include <thread>

namespace machine {

#if defined(TAVRA_ADDRESS_SANITIZER) || defined(TAVRA_THREAD_SANITIZER)
inline constexpr int kSanitizerSlowdown = 5;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

inline constexpr std::chrono::milliseconds kWaitBound{20000 * kSanitizerSlowdown};
// The same bound for the Windows waits, which take milliseconds as a DWORD.
inline constexpr uint32_t kWaitBoundMs = static_cast<uint32_t>(kWaitBound.count());

// Polls `predicate` until it returns true (then true) or `bound` has passed
// (then false, after one last look).
template <class Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds bound = kWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace machine
