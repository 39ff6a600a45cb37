/*
 * Implements the shared core declared in User.h: queue wake-ups and sleeps on a futex word, the
 * completion of sent messages, window and slot lookups and reads and writes of extra bytes. It
 * also holds the process-wide User and a queue for each thread. A thread's queue is made lazily by
 * CurrentQueue and registered under the lock. A thread_local owner ends the queue when the thread
 * exits: it answers pending senders, drops the thread's windows and clears any focus, active or
 * capture slot that named them.
 */
#include "User.h"

#include "MachineWindows.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <machine/Futex.h>

#include <unistd.h>

namespace ui {

// One line on stderr, prefixed "user32:".
void Trace(const char *function, const char *what) { std::fprintf(stderr, "user32: %s: %s\n", function, what); }

Queue::~Queue() {
  if (servingFd >= 0) close(servingFd);
}

void Queue::Wake() {
  // The bump comes before the wake, so a waiter that read the old value either sees the new one or
  // is woken; all waiters are woken.
  signal.fetch_add(1, std::memory_order_release);
  machine::FutexWake(&signal, INT32_MAX, machine::FutexScope::Process);
  if (int fd = wakeFd.load(std::memory_order_acquire); fd >= 0) {
    const uint64_t one = 1;
    // Adds 1 to the eventfd counter that a cross-process wait watches.
    if (write(fd, &one, sizeof one) < 0) {
      // A full counter already wakes the waiter.
    }
  }
}

void Queue::Wait(uint32_t seen, Clock::time_point deadline) {
  // Returns at once when the deadline has passed; otherwise the remaining time becomes a timespec,
  // e.g. 1.5 s gives {1, 500000000}.
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // Returns without sleeping if signal no longer equals seen.
  machine::FutexWait(&signal, seen, &timeout, machine::FutexScope::Process);
}

void SentMessage::Finish(LRESULT answer, bool wasAnswered) {
  // The result and done flag are set before the sender is woken, so the woken sender reads them
  // complete; the finished callback runs last.
  result = answer;
  answered = wasAnswered;
  done = true;
  if (sender) sender->Wake();
  if (finished) finished(*this);
}

// Sets no error; Lookup adds ERROR_INVALID_WINDOW_HANDLE.
Window *User::Find(HWND hwnd) {
  auto found = windows.find(hwnd);
  return found == windows.end() ? nullptr : found->second.get();
}

Window *User::Lookup(HWND hwnd) {
  Window *window = Find(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

HWND ReadSlot(HWND User::*slot) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // The member pointer picks the slot, read under the lock.
  return user.*slot;
}

HWND SwapSlot(HWND User::*slot, HWND value) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  return std::exchange(user.*slot, value);
}

namespace {

bool ExtraFits(const std::vector<BYTE> &extra, int index, size_t size) {
  // Index 8 with size 8 against 12 extra bytes fails because 16 > 12; negative indexes always
  // fail.
  if (index >= 0 && static_cast<size_t>(index) + size <= extra.size()) return true;
  SetLastError(ERROR_INVALID_INDEX);
  return false;
}

// A LONG is sign-extended, as the 32-bit calls return it.
LONG_PTR Load(const BYTE *at, size_t size) {
  if (size == sizeof(LONG)) {
    LONG value;
    // memcpy reads at any index, aligned or not.
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  LONG_PTR value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

LONG_PTR ReadExtra(const std::vector<BYTE> &extra, int index, size_t size) {
  return ExtraFits(extra, index, size) ? Load(extra.data() + index, size) : 0;
}

LONG_PTR SwapExtra(std::vector<BYTE> &extra, int index, size_t size, LONG_PTR value) {
  if (!ExtraFits(extra, index, size)) return 0;
  const LONG_PTR previous = Load(extra.data() + index, size);
  // A 4-byte slot takes only the low 32 bits of value and leaves its neighbours untouched.
  if (size == sizeof(LONG)) {
    const LONG narrow = static_cast<LONG>(value);
    std::memcpy(extra.data() + index, &narrow, sizeof narrow);
  } else {
    std::memcpy(extra.data() + index, &value, sizeof value);
  }
  return previous;
}

Window *User::Root(Window *window) {
  while (window && window->parent) window = Find(window->parent);
  return window;
}

User &Users() {
  static User *user = new User;  // never destroyed: threads may still ask at exit
  return *user;
}

namespace {

// Ends the thread's queue with the thread: its windows go (without messages,
// as no thread is left to answer them) and senders waiting on it are answered 0.
struct QueueOwner {
  std::shared_ptr<Queue> queue;
  ~QueueOwner() {
    if (!queue) return;
    std::vector<HWND> unpublished;
    {
      User &user = Users();
      std::lock_guard<std::mutex> held(user.lock);
      // The top-level handles are gathered under the lock and unpublished only after it is
      // released.
      EndQueue(user, unpublished);
    }
    for (HWND gone : unpublished) Unpublish(gone);
  }

  void EndQueue(User &user, std::vector<HWND> &unpublished) {
    // Marked dead before senders are answered.
    queue->alive = false;
    // Pending senders get result 0 with answered false.
    for (auto &sent : queue->sent) sent->Finish(0, false);
    queue->sent.clear();
    for (auto it = user.windows.begin(); it != user.windows.end();) {
      if (it->second->queue == queue) {
        HWND gone = it->first;
        // Only windows without a parent are collected for Unpublish.
        if (!it->second->parent) unpublished.push_back(gone);
        std::erase(user.topLevel, gone);
        if (user.active == gone) user.active = nullptr;
        if (user.focus == gone) user.focus = nullptr;
        if (user.capture == gone) user.capture = nullptr;
        // Erasing destroys the Window; erase returns the next iterator, so the walk goes on.
        it = user.windows.erase(it);
      } else {
        ++it;
      }
    }
    // Removed from the map; senders holding the shared_ptr keep the object alive.
    user.queues.erase(queue->threadId);
  }
};

// Its destructor runs at thread exit and ends the queue.
thread_local QueueOwner t_queue;

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    // Built before the lock is taken; only the registration in user.queues happens under it.
    auto queue = std::make_shared<Queue>();
    queue->threadId = GetCurrentThreadId();
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    user.queues[queue->threadId] = queue;
    t_queue.queue = queue;
  }
  return t_queue.queue;
}

LRESULT CallProcedure(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null procedure answers 0.
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

}  // namespace ui
