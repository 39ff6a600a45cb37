// The window manager of one process: its classes, windows and per-thread
// message queues, guarded by one lock (Windows' USER lock plays the same
// part). No window procedure ever runs under the lock: every call into a
// procedure copies what it needs, lets go of the lock and calls.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

class Surface;

using Clock = std::chrono::steady_clock;

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<BYTE> extra;
};

struct Queue;

struct Window {
  ~Window();  // where the driver's surface is a complete type

  HWND handle = nullptr;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string text;
  HWND parent = nullptr;  // null for a top-level window
  HWND owner = nullptr;
  RECT rect{};  // in the parent's client coordinates; screen coordinates when top-level
  RECT normal{};  // the restored position while minimized or maximized
  bool minimized = false;
  bool maximized = false;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  std::vector<BYTE> extra;
  std::shared_ptr<Queue> queue;  // of the thread that created it
  // The update region, kept as its bounding rectangle in client coordinates.
  bool dirty = false;
  bool erase = false;
  RECT update{};
  // The frame waits for its WM_NCPAINT (from creation, after a resize);
  // frameActive is the look WM_NCACTIVATE last asked for.
  bool framePending = true;
  bool frameActive = false;
  HICON icons[2]{};
  HWND lastActivePopup = nullptr;
  bool destroying = false;
  std::vector<HWND> children;  // top of the z-order first
  std::unique_ptr<Surface> surface;  // top-level windows only
  HDC ownDc = nullptr;  // CS_OWNDC
};

// A message sent from another thread, waiting for its answer. One that came
// from another process has no sender queue: its end is told through
// `finished` (under the lock; it must not block), and it may carry its
// bytes (a WM_COPYDATA's, lParam pointing at `copy`) or, instead of a
// message, work to run on the window's thread (a show command).
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  bool answered = false;  // false when the receiving thread ended first
  std::shared_ptr<Queue> sender{};
  std::function<void(const SentMessage &)> finished{};
  std::function<LRESULT()> work{};
  std::vector<BYTE> payload{};
  COPYDATASTRUCT copy{};

  // Marks it done and tells whoever waits. Lock held.
  void Finish(LRESULT answer, bool wasAnswered);
};

// An input message and the key-state change it brings when the thread
// retrieves it.
struct InputMessage {
  MSG msg;
  BYTE key = 0;  // the virtual key whose state changes, 0 for none
  bool down = false;
  bool activates = false;  // a press on a window whose top-level window is inactive
  // A mouse move or button (at msg.pt): its window and hit code are decided
  // again when its thread comes to it (RetargetPointer).
  bool pointer = false;
  WPARAM mouseKeys = 0;  // MK_* at the event
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  TIMERPROC proc;
  Clock::time_point due;
};

struct Queue {
  DWORD threadId = 0;
  bool alive = true;
  // The word a waiting thread sleeps on: every change to the queue bumps it
  // and wakes the waiters, so a wait that read it before looking cannot miss one.
  std::atomic<uint32_t> signal{0};
  std::deque<MSG> posted;
  std::deque<InputMessage> input;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::shared_ptr<SentMessage> handling;  // the sent message being answered now
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::array<BYTE, 256> keys{};  // as of the last input message retrieved
  DWORD lastTime = 0;
  POINT lastPoint{};
  // While the thread waits for another process (a send to its window), an
  // eventfd that every wake also signals: the wait answers what is sent to
  // this thread's windows meanwhile. -1 otherwise.
  std::atomic<int> wakeFd{-1};
  int servingFd = -1;  // that eventfd, made at the first such wait, closed with the queue

  Queue() = default;
  Queue(const Queue &) = delete;
  Queue &operator=(const Queue &) = delete;
  ~Queue();

  void Wake();
  // Sleeps until the signal differs from seen or the deadline passes.
  void Wait(uint32_t seen, Clock::time_point deadline);
};

struct ClickMemory {
  UINT button = 0;
  HWND hwnd = nullptr;
  DWORD time = 0;
  POINT point{};
};

// A device context: of a window's client area, of the whole window, or of
// the screen (no window). A paint context clips to the update rectangle.
struct DeviceContext {
  HWND hwnd = nullptr;
  bool whole = false;
  bool clipped = false;
  RECT clip{};
  HGDIOBJ brush = nullptr;
  bool owned = false;  // a CS_OWNDC window's, kept while the window lives
};

struct User {
  std::mutex lock;
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> topLevel;  // z-order, top first; topmost windows lead
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by upper-case name
  ATOM nextAtom = 0xC000;
  std::map<DWORD, std::shared_ptr<Queue>> queues;
  uint32_t nextWindow = 0;
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  POINT cursor{};
  HCURSOR currentCursor = nullptr;
  int cursorCount = 0;
  std::array<BYTE, 256> asyncKeys{};
  ClickMemory lastClick;
  std::map<HDC, DeviceContext> dcs;
  uint32_t nextDc = 0;
  std::map<HBRUSH, COLORREF> brushes;
  uint32_t nextBrush = 0;
  std::map<uint32_t, int> boxAnswers;  // a test's answers to this process's waiting message boxes, by box id

  Window *Find(HWND hwnd);
  // Find, with ERROR_INVALID_WINDOW_HANDLE for a window that is not there.
  Window *Lookup(HWND hwnd);
  Window *Root(Window *window);
};

// Reads or swaps one of the process's window slots (active, focus, capture).
HWND ReadSlot(HWND User::*slot);
HWND SwapSlot(HWND User::*slot, HWND value);

// The cbWndExtra or cbClsExtra value of `size` bytes (a LONG's 4 or a
// LONG_PTR's 8) at index: read, or replaced returning what it held. Both
// answer 0 with ERROR_INVALID_INDEX when the value does not fit there.
LONG_PTR ReadExtra(const std::vector<BYTE> &extra, int index, size_t size);
LONG_PTR SwapExtra(std::vector<BYTE> &extra, int index, size_t size, LONG_PTR value);

// The process's window manager.
User &Users();

// The calling thread's queue, created by its first message or window call.
std::shared_ptr<Queue> CurrentQueue();

// A trace line for calls this layer refuses or does not implement.
void Trace(const char *function, const char *what);

// Calls a window procedure; the lock must not be held.
LRESULT CallProcedure(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sends a message as SendMessageW does; ok is false when the window is gone
// or the receiving thread ended or the timeout passed.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool *ok);
// Deliver without a time-out, for the system's own sends.
inline LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  bool ok;
  return Deliver(hwnd, message, wParam, lParam, INFINITE, &ok);
}

// What waits in a queue, as GetQueueStatus's flags. Lock held.
UINT QueueState(User &user, const Queue &queue);

// Sleeps until the queue's signal differs from seen, a timer of the queue
// is due, or the deadline passes. The lock must not be held.
void SleepOnQueue(Queue &self, uint32_t seen, Clock::time_point deadline);

// Answers one message sent to this thread from another; false when none waits.
bool AnswerSentMessage(Queue &self, std::unique_lock<std::mutex> &held);

}  // namespace ui
