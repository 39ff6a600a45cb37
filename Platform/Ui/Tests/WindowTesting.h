// Shared pieces of the window tests: a window class whose procedure records
// the messages it is given, windows of it, and cases that run on a thread
// of their own, so that each starts from a fresh message queue.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every message a recording window was given, in order, from all threads.
class Journal {
 public:
  static void Add(const Seen &seen);
  static std::vector<Seen> Take();
  // The messages among these, in order (other messages are left out).
  static std::vector<UINT> Only(const std::vector<UINT> &wanted, HWND hwnd = nullptr);
  static void Clear();

 private:
  static std::mutex lock_;
  static std::vector<Seen> seen_;
};

// A recording class: class style, optional background brush; a WM_PAINT
// handler may be set per window through PaintHandler.
LPCWSTR RecordingClass(UINT style = CS_DBLCLKS);
using Painter = std::function<void(HWND, HDC, const RECT &)>;
void SetPainter(HWND hwnd, Painter painter);
// Answers for sent WM_USER + n: the procedure returns wParam * 2 + n.
HWND MakeWindow(DWORD style = WS_POPUP | WS_VISIBLE, RECT rect = {100, 100, 300, 250}, DWORD exStyle = 0,
                UINT classStyle = CS_DBLCLKS, HWND parent = nullptr);

// Runs a case on a new thread (a fresh queue) and waits for it.
void OnFreshThread(const std::function<void()> &body);

// Retrieves with PeekMessageW(PM_REMOVE) and dispatches until none waits;
// returns the retrieved message ids.
std::vector<UINT> Drain(HWND hwnd = nullptr);

// Waits (up to a bound) until PeekMessageW(PM_NOREMOVE) sees message.
bool WaitFor(UINT message, int milliseconds = 5000);

// Screen point of a client point of a window.
POINT OnScreen(HWND hwnd, POINT client);

// A thread with a window that `make` creates, running a GetMessageW loop
// (so it answers sends while it waits) until the destructor tells it to
// quit. `onThreadMessage`, when given, sees each thread message first and
// returns true when it took it.
class MessageThread {
 public:
  explicit MessageThread(std::function<HWND()> make, std::function<bool(const MSG &)> onThreadMessage = nullptr);
  ~MessageThread();
  HWND hwnd() const { return hwnd_; }
  DWORD threadId() const { return threadId_; }

 private:
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ready_;
  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
};

}  // namespace uitest
