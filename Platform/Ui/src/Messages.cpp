// Message queues: posting, sending across threads, and retrieval in
// Windows' order: messages sent from other threads are answered inside the
// wait and never returned, then posted messages, input, WM_QUIT once no
// posted message waits, WM_PAINT for a window with an update region, and
// WM_TIMER for a due timer. WM_PAINT and WM_TIMER are produced on demand,
// never queued, so there is at most one of each per window or timer.
#include "Geometry.h"
#include "Input.h"
#include "MachineWindows.h"
#include "NonClient.h"
#include "User.h"

#include <algorithm>

#include <platform/FaultPlan.h>

namespace ui {
namespace {

// A filter handle of -1 that MatchesWindow answers only for messages with no window, so a filter
// with it retrieves thread messages alone.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// A 0..0 range is no filter and matches every message; otherwise both bounds are inclusive, so
// first = last = WM_TIMER matches WM_TIMER alone, and first > last matches nothing.
bool InRange(UINT message, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// A null filter matches everything. Otherwise the message's own window matches, and so does any
// descendant of the filter window, found by following parent links upward until a window has no
// parent or its handle is no longer known.
bool MatchesWindow(User &user, HWND hwnd, HWND filter) {
  if (!filter) return true;
  if (filter == kThreadOnly) return hwnd == nullptr;
  if (hwnd == filter) return true;
  for (Window *window = user.Find(hwnd); window && window->parent; window = user.Find(window->parent))
    if (window->parent == filter) return true;
  return false;
}

// The time and cursor position are taken when the message is stamped (posted or produced), not
// when it is later retrieved.
MSG Stamp(User &user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return MSG{hwnd, message, wParam, lParam, GetTickCount(), user.cursor};
}

// With remove false the look changes nothing: the message stays queued, a timer keeps its due time
// and a key is not applied to the key state.
struct Filter {
  HWND hwnd;
  UINT first;
  UINT last;
  bool remove;
};

// One look at the queue under the lock, after the sent messages are answered.
bool Look(User &user, Queue &self, const Filter &filter, MSG *out, std::unique_lock<std::mutex> &held) {
  auto matches = [&](const MSG &msg) {
    return MatchesWindow(user, msg.hwnd, filter.hwnd) && InRange(msg.message, filter.first, filter.last);
  };
  // Posted messages come first, in the order they were posted; the first one that matches wins.
  for (auto it = self.posted.begin(); it != self.posted.end(); ++it) {
    if (!matches(*it)) continue;
    *out = *it;
    if (filter.remove) self.posted.erase(it);
    return true;
  }
  // Pointer input is retargeted when looked at. If its target now belongs to another queue, it is
  // moved there and that queue is woken. With no target it is dropped. Either way the loop goes on
  // from the element after the erased one.
  for (auto it = self.input.begin(); it != self.input.end();) {
    if (it->pointer) {
      Window *target = RetargetPointer(user, *it);
      if (!target || target->queue.get() != &self) {
        if (target) {
          target->queue->input.push_back(*it);
          target->queue->Wake();
        }
        it = self.input.erase(it);
        continue;
      }
    }
    if (!matches(it->msg)) {
      ++it;
      continue;
    }
    // Copied before erase, because erase invalidates the iterator it points to.
    InputMessage input = *it;
    *out = input.msg;
    if (!filter.remove) return true;
    self.input.erase(it);
    // The key state changes only when the key message is removed, so peeking at a key never
    // changes what later key-state lookups report.
    if (input.key) ApplyKey(self.keys, input.key, input.down);
    if (input.activates) {
      // ActivateByClick runs with the lock released and the lock is retaken before returning, so
      // the caller still holds it as it expects.
      held.unlock();
      ActivateByClick(input.msg.hwnd);
      held.lock();
    }
    return true;
  }
  // WM_QUIT waits behind every posted message. The flag is cleared only on removal, so a peek
  // without PM_REMOVE sees it again.
  if (self.quit && self.posted.empty()) {
    *out = Stamp(user, nullptr, WM_QUIT, static_cast<WPARAM>(self.quitCode), 0);
    if (filter.remove) self.quit = false;
    return true;
  }
  // WM_PAINT is made from the dirty flag and nothing is removed here. A window keeps getting
  // WM_PAINT until something validates it, such as BeginPaint.
  if (InRange(WM_PAINT, filter.first, filter.last)) {
    for (auto &[hwnd, window] : user.windows) {
      if (window->queue.get() != &self || !window->dirty || !IsShown(user, window.get())) continue;
      if (!MatchesWindow(user, hwnd, filter.hwnd)) continue;
      *out = Stamp(user, hwnd, WM_PAINT, 0, 0);
      return true;
    }
  }
  // A due timer yields one WM_TIMER. Removal reschedules it from now, not from the old due time,
  // so missed periods collapse: period 100 ms, due 1000, looked at 1350 gives one message and next
  // due 1450.
  if (InRange(WM_TIMER, filter.first, filter.last)) {
    Clock::time_point now = Clock::now();
    for (Timer &timer : self.timers) {
      if (timer.due > now || !MatchesWindow(user, timer.hwnd, filter.hwnd)) continue;
      *out = Stamp(user, timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc));
      if (filter.remove) timer.due = now + std::chrono::milliseconds(timer.period);
      return true;
    }
  }
  return false;
}

// Gives the earliest of limit and every timer's due time, so a wait ends in time to produce a
// timer message even when nothing wakes the queue.
Clock::time_point NextTimer(const Queue &self, Clock::time_point limit) {
  for (const Timer &timer : self.timers) limit = std::min(limit, timer.due);
  return limit;
}

// Retrieves one message; waits until deadline for one when there is none.
bool Retrieve(MSG *out, const Filter &filter, Clock::time_point deadline) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::unique_lock<std::mutex> held(user.lock);
  for (;;) {
    // Every message sent from another thread is answered before anything is looked at; each is
    // answered with the lock released.
    while (AnswerSentMessage(*self, held)) {
    }
    // Frames are painted by a sent WM_NCPAINT before anything is retrieved.
    if (std::vector<HWND> frames = TakeFramesToPaint(user, *self); !frames.empty()) {
      // The lock is released so each WM_NCPAINT can reach the window procedure.
      held.unlock();
      for (HWND hwnd : frames) Send(hwnd, WM_NCPAINT, 1, 0);
      held.lock();
      // The loop starts over, because messages may have been sent or frames may have become due
      // while the lock was released.
      continue;
    }
    // The signal is read before the look and handed to Wait, so a Wake that lands between a failed
    // look and the wait is not slept through.
    uint32_t seen = self->signal.load(std::memory_order_acquire);
    if (Look(user, *self, filter, out, held)) {
      // Only removal updates what GetMessageTime and GetMessagePos report.
      if (filter.remove) {
        self->lastTime = out->time;
        self->lastPoint = out->pt;
      }
      return true;
    }
    // PeekMessageW passes now as the deadline, so it gets exactly one look and never waits.
    if (Clock::now() >= deadline) return false;
    Clock::time_point wake = NextTimer(*self, deadline);
    held.unlock();
    self->Wait(seen, wake);
    held.lock();
  }
}

// Of the messages to another process's window only WM_COPYDATA is carried,
// its data being what the system knows how to copy, and WM_DESTROYCLIPBOARD
// (the clipboard's empty tells its previous owner), without a time-out.
LRESULT SendToForeign(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool *ok) {
  bool carried = message == WM_COPYDATA || message == WM_DESTROYCLIPBOARD;
  // A handle that is not a machine window fails quietly with 0. Otherwise any other message, or
  // any finite time-out, is traced and fails with ERROR_CALL_NOT_IMPLEMENTED.
  if (!carried || timeoutMs != INFINITE) {
    if (!MachineWindow(hwnd)) return 0;
    Trace("SendMessageW", !carried ? "only WM_COPYDATA and WM_DESTROYCLIPBOARD are sent to another process's window"
                                   : "a send to another process's window has no time-out");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  // WM_DESTROYCLIPBOARD carries no data, so copy stays null for it.
  const auto *copy = message == WM_COPYDATA ? reinterpret_cast<const COPYDATASTRUCT *>(lParam) : nullptr;
  if (message == WM_COPYDATA && !copy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LRESULT result;
  *ok = CallForeign(hwnd, machine::WindowAction::Send, message, wParam, copy, 0, &result);
  return result;
}

// Fails for a queue no longer alive. Callers turn false into their own error, such as
// ERROR_INVALID_THREAD_ID.
bool PostTo(Queue &queue, const MSG &msg) {
  if (!queue.alive) return false;
  queue.posted.push_back(msg);
  queue.Wake();
  return true;
}

}  // namespace

// The wake time is read under the lock, and the wait itself runs without it.
void SleepOnQueue(Queue &self, uint32_t seen, Clock::time_point deadline) {
  Clock::time_point wake;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    wake = NextTimer(self, deadline);
  }
  self.Wait(seen, wake);
}

// Answers one sent message per call, in arrival order. handling is saved and restored, so an
// answer nested inside a Deliver wait leaves the outer one current for InSendMessage. A message
// with work runs that instead of the window procedure; the procedure is read under the lock.
bool AnswerSentMessage(Queue &self, std::unique_lock<std::mutex> &held) {
  if (self.sent.empty()) return false;
  std::shared_ptr<SentMessage> sent = self.sent.front();
  self.sent.pop_front();
  User &user = Users();
  Window *window = user.Find(sent->hwnd);
  WNDPROC proc = window ? window->proc : nullptr;
  std::shared_ptr<SentMessage> outer = self.handling;
  self.handling = sent;
  held.unlock();
  LRESULT result = sent->work ? sent->work() : CallProcedure(proc, sent->hwnd, sent->message, sent->wParam, sent->lParam);
  held.lock();
  self.handling = outer;
  sent->Finish(result, true);
  return true;
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool *ok) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::unique_lock<std::mutex> held(user.lock);
  Window *window = user.Find(hwnd);
  *ok = false;
  // A handle unknown here but foreign goes to SendToForeign with the lock released.
  if (!window && IsForeign(hwnd)) {
    held.unlock();
    return SendToForeign(hwnd, message, wParam, lParam, timeoutMs, ok);
  }
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A send to a window of the calling thread calls its procedure directly, without queueing.
  if (window->queue == self) {
    WNDPROC proc = window->proc;
    held.unlock();
    *ok = true;
    return CallProcedure(proc, hwnd, message, wParam, lParam);
  }
  std::shared_ptr<Queue> target = window->queue;
  // Fields in order: the message, result 0, not done, not answered, and the sending queue.
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam, 0, false, false, self});
  target->sent.push_back(sent);
  target->Wake();
  // INFINITE maps to the largest time point, so the wait never times out.
  Clock::time_point deadline =
      timeoutMs == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Done but not answered means the message ended without an answer; that is reported as an
    // invalid window.
    if (sent->done) {
      *ok = sent->answered;
      if (!sent->answered) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return sent->result;
    }
    // While waiting, the sender answers messages sent to its own thread, so two threads sending to
    // each other both make progress.
    if (AnswerSentMessage(*self, held)) continue;
    uint32_t seen = self->signal.load(std::memory_order_acquire);
    // Checked again after reading the signal, since the answer may have arrived while this thread
    // was answering others.
    if (sent->done) continue;
    if (Clock::now() >= deadline) {
      // On time-out the message is taken back off the target's queue, so an unanswered send is not
      // answered later.
      std::erase(target->sent, sent);
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
    held.unlock();
    self->Wait(seen, deadline);
    held.lock();
  }
}

}  // namespace ui

using namespace ui;

// Returns -1 for a null msg or a planned fault. It waits without limit and returns FALSE only when
// it retrieves WM_QUIT.
BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (DWORD fault = win32::PlannedFault("GetMessageW")) {
    SetLastError(fault);
    return -1;
  }
  Retrieve(msg, Filter{hwnd, filterMin, filterMax, true}, Clock::time_point::max());
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

// A null msg is allowed: the message lands in a local, so the call only reports whether one
// matches.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  MSG local{};
  return Retrieve(msg ? msg : &local, Filter{hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0}, Clock::now());
}

// Returns at once when a message matches with no filter or a sent message waits. The look only
// peeks, and sent messages are not answered here.
BOOL WINAPI WaitMessage() {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::unique_lock<std::mutex> held(user.lock);
  uint32_t seen = self->signal.load(std::memory_order_acquire);
  MSG msg;
  if (Look(user, *self, Filter{nullptr, 0, 0, false}, &msg, held) || !self->sent.empty()) return TRUE;
  Clock::time_point wake = NextTimer(*self, Clock::time_point::max());
  held.unlock();
  self->Wait(seen, wake);
  return TRUE;
}

// A WM_TIMER carrying a procedure calls it directly with the current tick count, skipping the
// window. Thread messages with no window are not dispatched, and only the calling thread's windows
// are.
LRESULT WINAPI DispatchMessageW(const MSG *msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  std::shared_ptr<Queue> self = CurrentQueue();
  WNDPROC proc;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(msg->hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (window->queue != self) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
    proc = window->proc;
  }
  return CallProcedure(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A null window makes a thread message. A broadcast goes to each top-level window and returns TRUE
// even when a dead queue refuses it.
BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  if (IsForeign(hwnd)) {
    if (!MachineWindow(hwnd)) return FALSE;
    Trace("PostMessageW", "nothing is posted to another process's window");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  if (hwnd == HWND_BROADCAST) {
    for (HWND top : user.topLevel) PostTo(*user.Find(top)->queue, Stamp(user, top, message, wParam, lParam));
    return TRUE;
  }
  Window *window = user.Find(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostTo(*window->queue, Stamp(user, hwnd, message, wParam, lParam));
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (threadId == GetCurrentThreadId()) CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  auto found = user.queues.find(threadId);
  if (found == user.queues.end() || !PostTo(*found->second, Stamp(user, nullptr, message, wParam, lParam))) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

// Only a flag and a code are set, with nothing posted. A second call before retrieval replaces the
// code.
void WINAPI PostQuitMessage(int exitCode) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  self->quit = true;
  self->quitCode = exitCode;
  self->Wake();
}

LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  bool ok;
  // The top-level list is copied under the lock and each window is sent to with the lock released.
  // Broadcasts always return 0.
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      User &user = Users();
      std::lock_guard<std::mutex> held(user.lock);
      tops = user.topLevel;
    }
    for (HWND top : tops) Deliver(top, message, wParam, lParam, INFINITE, &ok);
    return 0;
  }
  return Deliver(hwnd, message, wParam, lParam, INFINITE, &ok);
}

// The flags parameter is ignored. Returns TRUE only when the window answered; result gets 0 on
// failure.
LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                                   PDWORD_PTR result) {
  bool ok;
  LRESULT answer = Deliver(hwnd, message, wParam, lParam, timeout, &ok);
  if (result) *result = static_cast<DWORD_PTR>(answer);
  return ok ? TRUE : FALSE;
}

BOOL WINAPI InSendMessage() {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  return self->handling != nullptr;
}

namespace ui {

// What waits in a queue, as GetQueueStatus's flags.
UINT QueueState(User &user, const Queue &queue) {
  // A pending quit counts as a posted message. Input that is neither a key nor a mouse move counts
  // as a mouse button, and a frame still to paint counts as paint.
  UINT state = 0;
  if (!queue.posted.empty() || queue.quit) state |= QS_POSTMESSAGE;
  if (!queue.sent.empty()) state |= QS_SENDMESSAGE;
  for (const InputMessage &input : queue.input) {
    UINT message = input.msg.message;
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) state |= QS_KEY;
    else if (message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE) state |= QS_MOUSEMOVE;
    else state |= QS_MOUSEBUTTON;
  }
  Clock::time_point now = Clock::now();
  for (const Timer &timer : queue.timers)
    if (timer.due <= now) state |= QS_TIMER;
  for (auto &[hwnd, window] : user.windows)
    if (window->queue.get() == &queue && (window->dirty || window->framePending) && IsShown(user, window.get()))
      state |= QS_PAINT;
  return state;
}

}  // namespace ui

DWORD WINAPI GetQueueStatus(UINT flags) {
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  UINT state = QueueState(user, *self) & flags;
  // The same masked state goes in both words.
  return static_cast<DWORD>(MAKELONG(state, state));
}

DWORD WINAPI GetMessageTime() { return CurrentQueue()->lastTime; }

DWORD WINAPI GetMessagePos() {
  POINT point = CurrentQueue()->lastPoint;
  // x goes in the low word and y in the high word, each cut to 16 bits.
  return static_cast<DWORD>(MAKELONG(point.x, point.y));
}

// Only WM_KEYDOWN and WM_SYSKEYDOWN can make a character; key-up messages return TRUE without
// posting anything. The character is posted to the calling thread's queue, and posted messages
// come before input, so it is retrieved before the next key.
BOOL WINAPI TranslateMessage(const MSG *msg) {
  if (!msg) return FALSE;
  bool system = msg->message == WM_SYSKEYDOWN;
  if (msg->message != WM_KEYDOWN && !system) return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
  std::shared_ptr<Queue> self = CurrentQueue();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  WCHAR character = CharacterOf(*msg, self->keys);
  if (!character) return FALSE;
  MSG out = *msg;
  out.message = system ? WM_SYSCHAR : WM_CHAR;
  out.wParam = character;
  PostTo(*self, out);
  return TRUE;
}
