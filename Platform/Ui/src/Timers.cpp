// Timers on the wall clock. A due timer yields WM_TIMER when its thread
// looks at its queue; it is never queued, so a busy thread sees one
// WM_TIMER however many periods went by.
#include "User.h"

#include <algorithm>

using namespace ui;

namespace {

constexpr UINT kMinimumPeriod = 10;  // USER_TIMER_MINIMUM
constexpr UINT kMaximumPeriod = 0x7FFFFFFF;

}  // namespace

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  if (hwnd) {
    Window *window = user.Find(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (window->queue != self) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  UINT period = std::clamp(elapse, kMinimumPeriod, kMaximumPeriod);
  Clock::time_point due = Clock::now() + std::chrono::milliseconds(period);
  auto existing = std::find_if(self->timers.begin(), self->timers.end(),
                               [&](const Timer &timer) { return timer.hwnd == hwnd && timer.id == id; });
  if (existing != self->timers.end() && (hwnd || id)) {
    *existing = Timer{hwnd, id, period, proc, due};
  } else {
    if (!hwnd) {
      // A thread timer gets a new id that no other thread timer has.
      id = 0x7FFF0000;
      while (std::any_of(self->timers.begin(), self->timers.end(),
                         [&](const Timer &timer) { return !timer.hwnd && timer.id == id; }))
        ++id;
    }
    self->timers.push_back(Timer{hwnd, id, period, proc, due});
  }
  self->Wake();
  return id ? id : 1;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = hwnd ? user.Find(hwnd) : nullptr;
  Queue &queue = window ? *window->queue : *self;
  auto removed = std::erase_if(queue.timers, [&](const Timer &timer) { return timer.hwnd == hwnd && timer.id == id; });
  if (!removed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
