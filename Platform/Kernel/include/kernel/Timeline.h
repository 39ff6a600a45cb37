// The kernel's one ordered queue of things that happen at a kernel time: USB
// microframes, scripted device events, kernel timers and timed waits. Entries
// due at the same time run in the order of their kind, then in the order they
// were scheduled, so a stepped run is the same every time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include <wdm.h>

namespace Kernel {

enum class TimelineKind : int { UsbMicroframe = 0, DeviceEvent = 1, KernelTimer = 2, KernelWait = 3 };

// Interrupt-time units: 100 ns.
constexpr LONGLONG TimeUnitsPerMillisecond = 10'000;
constexpr LONGLONG TimeUnitsPerMicroframe = 1'250;

class Timeline {
 public:
  using Id = uint64_t;
  using Action = std::function<void()>;

  // The action runs with the kernel clock at `due`, outside every kernel lock.
  Id Schedule(LONGLONG due, TimelineKind kind, Action action);
  // False when the entry already ran or was cancelled.
  bool Cancel(Id id);
  std::optional<LONGLONG> NextDue() const;
  // Takes the earliest entry when it is due at or before `limit`.
  bool PopDue(LONGLONG limit, LONGLONG &due, Action &action);
  size_t Size() const;

 private:
  using Key = std::tuple<LONGLONG, int, Id>;
  mutable std::mutex lock_;
  std::map<Key, Action> entries_;
  std::unordered_map<Id, Key> keys_;
  Id next_ = 1;
};

}  // namespace Kernel
