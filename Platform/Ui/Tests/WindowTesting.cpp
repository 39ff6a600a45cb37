/*
 * Provides a recording window procedure that logs every message into one process-wide,
 * mutex-guarded journal, one recording class per class style registered on first use, and
 * per-window paint callbacks kept in a locked map and dropped with the window's last message.
 * Cases read the journal with Take, Only or Clear, and each of these empties it. OnFreshThread
 * runs a case on a thread of its own and clears the journal afterwards. Drain and WaitFor work on
 * the calling thread's queue, while MessageThread keeps a window and a message loop on a thread of
 * its own until it is destroyed.
 */
#include "WindowTesting.h"

#include <chrono>
#include <map>
#include <thread>

namespace uitest {

std::mutex Journal::lock_;
std::vector<Seen> Journal::seen_;

void Journal::Add(const Seen &seen) {
  std::lock_guard<std::mutex> held(lock_);
  seen_.push_back(seen);
}

std::vector<Seen> Journal::Take() {
  std::lock_guard<std::mutex> held(lock_);
  // Hands the whole journal to the caller and leaves it empty, so each call sees only what arrived
  // since the previous one.
  return std::exchange(seen_, {});
}

std::vector<UINT> Journal::Only(const std::vector<UINT> &wanted, HWND hwnd) {
  std::vector<UINT> out;
  // A null hwnd matches every window; the whole journal is taken, so unmatched entries are
  // discarded too.
  for (const Seen &seen : Take())
    if ((!hwnd || seen.hwnd == hwnd) && std::find(wanted.begin(), wanted.end(), seen.message) != wanted.end())
      out.push_back(seen.message);
  return out;
}

void Journal::Clear() { Take(); }

namespace {

std::mutex g_paintersLock;
std::map<HWND, Painter> g_painters;

LRESULT CALLBACK Record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Journal::Add(Seen{hwnd, message, wParam, lParam});
  // A sent WM_USER + n with n below 100 is answered as wParam * 2 + n, e.g. WM_USER + 3 with
  // wParam 5 returns 13.
  if (message >= WM_USER && message < WM_USER + 100) return static_cast<LRESULT>(wParam * 2 + (message - WM_USER));
  if (message == WM_PAINT) {
    // The painter is copied under the lock and called outside it, so a painter that calls
    // SetPainter does not block on the non-recursive mutex.
    Painter painter;
    {
      std::lock_guard<std::mutex> held(g_paintersLock);
      auto found = g_painters.find(hwnd);
      if (found != g_painters.end()) painter = found->second;
    }
    if (painter) {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      painter(hwnd, dc, paint.rcPaint);
      EndPaint(hwnd, &paint);
      return 0;
    }
  }
  // Without a painter, WM_PAINT falls through to DefWindowProcW below; the entry is erased on
  // WM_NCDESTROY so a window's painter goes with it.
  if (message == WM_NCDESTROY) {
    std::lock_guard<std::mutex> held(g_paintersLock);
    g_painters.erase(hwnd);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

LPCWSTR RecordingClass(UINT style) {
  static std::mutex lock;
  static std::map<UINT, std::u16string> names;
  std::lock_guard<std::mutex> held(lock);
  auto found = names.find(style);
  if (found != names.end()) return found->second.c_str();
  std::u16string name = u"UiTestRecorder";
  // The class name carries the style in decimal, e.g. CS_DBLCLKS (8) gives UiTestRecorder8; the
  // returned pointer stays valid because map nodes never move.
  for (char c : std::to_string(style)) name.push_back(static_cast<char16_t>(c));
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = Record;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = name.c_str();
  // EXPECT rather than ASSERT, since ASSERT cannot return from a function that returns a value.
  EXPECT_NE(RegisterClassW(&wc), 0);
  return names.emplace(style, name).first->second.c_str();
}

void SetPainter(HWND hwnd, Painter painter) {
  std::lock_guard<std::mutex> held(g_paintersLock);
  g_painters[hwnd] = std::move(painter);
}

HWND MakeWindow(DWORD style, RECT rect, DWORD exStyle, UINT classStyle, HWND parent) {
  // The rect's corners become the width and height CreateWindowExW takes.
  HWND hwnd = CreateWindowExW(exStyle, RecordingClass(classStyle), u"test", style, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
  EXPECT_NE(hwnd, nullptr);
  return hwnd;
}

void OnFreshThread(const std::function<void()> &body) {
  std::thread thread(body);
  thread.join();
  // Clears what the case left in the journal so the next case starts empty.
  Journal::Clear();
}

std::vector<UINT> Drain(HWND hwnd) {
  std::vector<UINT> out;
  MSG msg;
  while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
    out.push_back(msg.message);
    // Stops at WM_QUIT without dispatching it, leaving the quit to the caller.
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return out;
}

bool WaitFor(UINT message, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  MSG msg;
  while (std::chrono::steady_clock::now() < deadline) {
    // PM_NOREMOVE leaves the message queued for the caller; the check runs about once a
    // millisecond until the deadline.
    if (PeekMessageW(&msg, nullptr, message, message, PM_NOREMOVE)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

POINT OnScreen(HWND hwnd, POINT client) {
  ClientToScreen(hwnd, &client);
  return client;
}

MessageThread::MessageThread(std::function<HWND()> make, std::function<bool(const MSG &)> onThreadMessage) {
  thread_ = std::thread([this, make = std::move(make), onThreadMessage = std::move(onThreadMessage)] {
    HWND hwnd = make();
    {
      std::lock_guard guard(lock_);
      hwnd_ = hwnd;
      threadId_ = GetCurrentThreadId();
    }
    ready_.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
      if (msg.hwnd != nullptr || !onThreadMessage || !onThreadMessage(msg)) DispatchMessageW(&msg);
    DestroyWindow(hwnd);
  });
  std::unique_lock guard(lock_);
  // Waits until the thread has stored its window, so hwnd() and threadId() are set once
  // construction returns.
  ready_.wait(guard, [this] { return hwnd_ != nullptr; });
}

MessageThread::~MessageThread() {
  // WM_QUIT makes GetMessageW return 0 and ends the loop, so the thread destroys its own window
  // before join returns.
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

}  // namespace uitest
