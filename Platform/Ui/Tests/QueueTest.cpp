// Message queues: Windows' retrieval order, WM_QUIT, paint and timer
// synthesis, and SendMessageW between threads. Each case runs on a thread
// of its own, so it starts from a fresh queue.
#include "WindowTesting.h"

#include <ui/NullDriver.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

namespace uitest {
namespace {

using std::chrono::milliseconds;

// Both ids lie above WM_USER, so the journal and queue checks can tell them apart from system
// messages.
constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;

// The enumerators are separate bits, and each case ORs together the sources it arranges before
// reading the queue.
enum Source : unsigned { kSentSource = 1, kPostedSource = 2, kClick = 4, kInvalid = 8, kTimer = 16 };

TEST(MessageQueue, RetrievesInWindowsOrder) {
  struct Case {
    unsigned sources;
    // returned lists what GetMessageW yields. A sent message never shows up there, because it is
    // answered inside the retrieval, so the case with a sent message and a timer yields only
    // WM_TIMER.
    std::vector<UINT> returned;
  } cases[] = {
      {kSentSource | kPostedSource | kClick | kInvalid | kTimer, {kPosted, WM_LBUTTONDOWN, WM_PAINT, WM_TIMER}},
      {kTimer | kPostedSource, {kPosted, WM_TIMER}},
      {kTimer | kInvalid, {WM_PAINT, WM_TIMER}},
      {kInvalid | kClick, {WM_LBUTTONDOWN, WM_PAINT}},
      {kClick | kPostedSource, {kPosted, WM_LBUTTONDOWN}},
      {kSentSource | kTimer, {WM_TIMER}},
  };
  for (const Case &c : cases) {
    // The trace prints the source mask, so a failure names its case.
    SCOPED_TRACE(c.sources);
    OnFreshThread([&] {
      HWND hwnd = MakeWindow();
      // Validating first means a WM_PAINT appears only in cases that invalidate later.
      ValidateRect(hwnd, nullptr);
      // The journal is emptied, so the check on the first retrieval sees only this case's
      // messages.
      Journal::Clear();
      std::thread sender;
      if (c.sources & kSentSource) {
        // The sender blocks in SendMessageW until this thread retrieves messages, and it expects
        // 42 for wParam 20.
        sender = std::thread([hwnd] { EXPECT_EQ(SendMessageW(hwnd, kSent, 20, 0), 42); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The loop waits up to 5 s until the queue reports a pending sent message, so the send is
        // queued before any other source. If the deadline passes, the case goes on without it.
        while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
      }
      if (c.sources & kTimer) {
        SetTimer(hwnd, 7, 10, nullptr);
        // Waiting for the timer makes it due before the other sources are added, yet the expected
        // order still puts it last.
        ASSERT_TRUE(WaitFor(WM_TIMER));
      }
      if (c.sources & kInvalid) InvalidateRect(hwnd, nullptr, FALSE);
      // The press lands at client point (5, 5), turned into screen coordinates.
      if (c.sources & kClick) ui::null::MouseButton(VK_LBUTTON, true, OnScreen(hwnd, {5, 5}), GetTickCount());
      if (c.sources & kPostedSource) PostMessageW(hwnd, kPosted, 0, 0);
      std::vector<UINT> returned;
      MSG msg;
      // Exactly as many messages are read as expected. If fewer were queued, GetMessageW would
      // block.
      for (size_t i = 0; i < c.returned.size(); ++i) {
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        returned.push_back(msg.message);
        if (i == 0 && (c.sources & kSentSource)) {
          // The sent message was answered inside the first GetMessageW.
          EXPECT_EQ(Journal::Only({kSent, kPosted}), std::vector<UINT>{kSent});
        }
        // Each message is dispatched, so the window procedure handles it before the next
        // retrieval.
        DispatchMessageW(&msg);
      }
      EXPECT_EQ(returned, c.returned);
      // Timer 7 is killed whether or not this case set it.
      KillTimer(hwnd, 7);
      // The sender can only be joined once its send was answered during the first retrieval.
      if (sender.joinable()) sender.join();
      DestroyWindow(hwnd);
    });
  }
}

TEST(MessageQueue, QuitComesOnceAfterThePostedMessages) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP);
    PostQuitMessage(3);
    PostQuitMessage(4);
    // The message posted after the quit requests is still retrieved before WM_QUIT.
    PostMessageW(hwnd, kPosted, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, kPosted);
    // GetMessageW returns TRUE for any message other than WM_QUIT.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, kPosted);
    // Seen without being taken, then not hidden by a filter that leaves it out.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // The range WM_USER + 50 to + 60 leaves WM_QUIT out, yet the peek still reports it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 50, WM_USER + 60, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // GetMessageW returns FALSE once it takes WM_QUIT.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 4u);
    // Once taken, the quit does not come back, though it was requested twice.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hwnd);
  });
}

TEST(MessageQueue, ThreadMessagesAndFilters) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 9, 1, 2);
    PostMessageW(hwnd, WM_USER + 4, 0, 0);
    MSG msg;
    // A window filter leaves thread messages; the thread-only filter finds them.
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 4u);
    // The handle value -1 selects only messages without a window.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 9u);
    EXPECT_EQ(msg.hwnd, nullptr);
    // No thread has this id, so the post fails and sets ERROR_INVALID_THREAD_ID.
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    // A handle that names no window fails the post with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x12345), WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(hwnd);
  });
}

TEST(Paint, InvalidationsMergeIntoOnePaint) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow();
    ValidateRect(hwnd, nullptr);
    RECT first{0, 0, 10, 10}, second{20, 20, 30, 40};
    InvalidateRect(hwnd, &first, FALSE);
    // The update rectangle is the bounding box of both areas: (0, 0, 10, 10) and (20, 20, 30, 40)
    // merge into (0, 0, 30, 40).
    InvalidateRect(hwnd, &second, FALSE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.top, 0);
    EXPECT_EQ(update.right, 30);
    EXPECT_EQ(update.bottom, 40);
    MSG msg;
    // Taking WM_PAINT out of the queue does not validate the window.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    // The window is still invalid after the first removal, so WM_PAINT is made again.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    // Dispatching lets the window's paint handling validate it, after which nothing is left to
    // retrieve.
    DispatchMessageW(&msg);
    EXPECT_EQ(Drain(), std::vector<UINT>{});
    InvalidateRect(hwnd, nullptr, TRUE);
    // Validating before anything is retrieved cancels both the paint and the erase that TRUE asked
    // for.
    ValidateRect(hwnd, nullptr);
    EXPECT_EQ(Drain(), std::vector<UINT>{});
    DestroyWindow(hwnd);
  });
}

TEST(Paint, RedrawWindowPaintsBeforeItReturns) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow();
    ValidateRect(hwnd, nullptr);
    Journal::Clear();
    // With RDW_UPDATENOW, the erase and the paint are delivered before the call returns, in that
    // order, and nothing is queued for later.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_INVALIDATE | RDW_ERASE);
    EXPECT_EQ(Journal::Only({WM_ERASEBKGND, WM_PAINT}, hwnd), (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
    EXPECT_EQ(Drain(), std::vector<UINT>{});
    // A hidden window is not painted.
    HWND hidden = MakeWindow(WS_POPUP);
    // Invalidating a window that was never shown queues no paint.
    InvalidateRect(hidden, nullptr, TRUE);
    EXPECT_EQ(Drain(), std::vector<UINT>{});
    DestroyWindow(hidden);
    DestroyWindow(hwnd);
  });
}

TEST(Timers, OneTimerMessageForABusyThread) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP);
    SetTimer(hwnd, 1, 33, nullptr);
    // 200 ms is about six 33 ms periods, yet retrieval finds a single WM_TIMER.
    std::this_thread::sleep_for(milliseconds(200));  // the thread is busy elsewhere
    EXPECT_EQ(Drain(), std::vector<UINT>{WM_TIMER});
    // A repeated id replaces the timer: its next expiry is a full period away.
    SetTimer(hwnd, 1, 1000, nullptr);
    // Timer 1 was just reset to 1000 ms, so timer 2, with its 60 ms period, is the first to fire.
    SetTimer(hwnd, 2, 60, nullptr);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 2u);
    KillTimer(hwnd, 1);
    KillTimer(hwnd, 2);
    DestroyWindow(hwnd);
  });
}

TEST(Timers, NeverOvertakePostedMessagesAndStopWhenKilled) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP);
    SetTimer(hwnd, 1, 10, nullptr);
    // Waiting makes the timer due before the post is made.
    ASSERT_TRUE(WaitFor(WM_TIMER));
    PostMessageW(hwnd, kPosted, 0, 0);
    // The posted message comes first even though the timer fell due before it.
    EXPECT_EQ(Drain(), (std::vector<UINT>{kPosted, WM_TIMER}));
    EXPECT_TRUE(KillTimer(hwnd, 1));
    // A second kill finds no timer with id 1 and fails.
    EXPECT_FALSE(KillTimer(hwnd, 1));
    // Until the 100 ms sentinel fires, the killed timer gives nothing.
    SetTimer(hwnd, 2, 100, nullptr);
    MSG msg;
    // The first message is timer 2 after 100 ms. So the killed 10 ms timer gave nothing in
    // between.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 2u);
    KillTimer(hwnd, 2);
    DestroyWindow(hwnd);
  });
}

TEST(SendMessage, AnswersFromAThreadWaitingInGetMessage) {
  MessageThread receiver([] { return MakeWindow(WS_POPUP); });
  // SendMessageW blocks until the receiver's thread handles the message and returns 19 for wParam
  // 7.
  EXPECT_EQ(SendMessageW(receiver.hwnd(), WM_USER + 5, 7, 0), 19);
  DWORD_PTR result = 0;
  // If the 5000 ms wait runs out, the receiver's queue is described in the failure message.
  EXPECT_TRUE(SendMessageTimeoutW(receiver.hwnd(), WM_USER + 1, 10, 0, SMTO_NORMAL, 5000, &result))
      << ui::null::DescribeQueue(receiver.threadId());
  EXPECT_EQ(result, 21u);
}

TEST(SendMessage, TwoThreadsSendingToEachOtherBothComplete) {
  HWND windows[2] = {};
  // The barrier holds both threads until both windows and thread ids exist, so neither sends to a
  // null handle.
  std::barrier ready(2);
  std::atomic<int> finished{0};
  LRESULT results[2] = {};
  DWORD threads[2] = {};
  // Side 0 sends wParam 10 and expects 23, and side 1 sends 11 and expects 25.
  auto side = [&](int me) {
    windows[me] = MakeWindow(WS_POPUP);
    threads[me] = GetCurrentThreadId();
    ready.arrive_and_wait();
    DWORD_PTR result = 0;
    // Each thread must answer the other's send while waiting for its own answer; otherwise both
    // sends would run out their 10 s timeout.
    EXPECT_TRUE(
        SendMessageTimeoutW(windows[1 - me], WM_USER + 3, static_cast<WPARAM>(me + 10), 0, SMTO_NORMAL, 10000, &result))
        << ui::null::DescribeQueue(threads[0]) << "; " << ui::null::DescribeQueue(threads[1]);
    results[me] = static_cast<LRESULT>(result);
    // The other side may still wait for this thread's answer.
    ++finished;
    while (finished < 2) {
      Drain();
      std::this_thread::yield();
    }
    DestroyWindow(windows[me]);
  };
  std::thread a(side, 0), b(side, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], 23);
  EXPECT_EQ(results[1], 25);
}

TEST(SendMessage, ASendToAThreadThatNeverLooksTimesOut) {
  std::atomic<bool> release{false}, ready{false};
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  // The idle thread makes a window but never retrieves messages, so sends to it are never
  // answered.
  std::thread idle([&] {
    hwnd = MakeWindow(WS_POPUP);
    threadId = GetCurrentThreadId();
    ready = true;
    while (!release) std::this_thread::sleep_for(milliseconds(1));
  });
  while (!ready) std::this_thread::yield();
  DWORD_PTR result = 0;
  // The last error is cleared first, so ERROR_TIMEOUT below can only come from the send.
  SetLastError(0);
  EXPECT_FALSE(SendMessageTimeoutW(hwnd, WM_USER, 1, 0, SMTO_NORMAL, 100, &result))
      << ui::null::DescribeQueue(threadId);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // Once released, the idle thread returns and its window goes with it.
  release = true;
  idle.join();
  // The thread ended and took its window with it.
  EXPECT_FALSE(IsWindow(hwnd));
  // SendMessageW to a window that no longer exists returns 0.
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 1, 0), 0);
}

}  // namespace
}  // namespace uitest
