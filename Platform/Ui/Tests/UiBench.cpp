// Message hand-offs between threads and the Null driver's read-back, next
// to the floor they are measured against: a std::condition_variable
// hand-off between the same two threads.
#include <windows.h>

#include <ui/NullDriver.h>

#include "WindowTesting.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr UINT kPing = WM_APP + 1;

LRESULT CALLBACK AnswerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing) return static_cast<LRESULT>(wParam + 1);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window of the answering class.
HWND MakeAnswerWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = AnswerProc;
  wc.lpszClassName = u"UiBenchAnswer";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"UiBenchAnswer", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A thread message is answered by posting its parameter + 1 back.
bool AnswerPing(const MSG &msg) {
  if (msg.message != kPing) return false;
  PostThreadMessageW(static_cast<DWORD>(msg.lParam), kPing, msg.wParam + 1, 0);
  return true;
}

void SendMessageRoundTrip(benchmark::State &state) {
  uitest::MessageThread receiver(MakeAnswerWindow, AnswerPing);
  WPARAM n = 0;
  for (auto _ : state) n = static_cast<WPARAM>(SendMessageW(receiver.hwnd(), kPing, n, 0));
  benchmark::DoNotOptimize(n);
}
BENCHMARK(SendMessageRoundTrip)->UseRealTime();

// Two hand-offs per iteration: a post to the receiver's GetMessageW and its
// post back to this thread's.
void PostToGetMessagePingPong(benchmark::State &state) {
  uitest::MessageThread receiver(MakeAnswerWindow, AnswerPing);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists before the first answer
  DWORD self = GetCurrentThreadId();
  for (auto _ : state) {
    PostThreadMessageW(receiver.threadId(), kPing, 0, static_cast<LPARAM>(self));
    GetMessageW(&msg, nullptr, kPing, kPing);
  }
}
BENCHMARK(PostToGetMessagePingPong)->UseRealTime();

// The floor: the same two hand-offs through a mutex and condition variables.
void ConditionVariablePingPong(benchmark::State &state) {
  std::mutex lock;
  std::condition_variable toReceiver, toSender;
  int turn = 0;  // 0: sender's, 1: receiver's, 2: stop
  std::thread receiver([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      toReceiver.wait(guard, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      toSender.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> guard(lock);
    turn = 1;
    toReceiver.notify_one();
    toSender.wait(guard, [&] { return turn == 0; });
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    turn = 2;
  }
  toReceiver.notify_one();
  receiver.join();
}
BENCHMARK(ConditionVariablePingPong)->UseRealTime();

// Reading back the pixels of a 432 x 420 window (the panel's size).
void NullDriverReadBack(benchmark::State &state) {
  HWND hwnd =
      CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 432, 420, nullptr, nullptr, nullptr, nullptr);
  UpdateWindow(hwnd);
  ui::null::Pixels pixels;
  for (auto _ : state) {
    if (!ui::null::ReadPixels(hwnd, &pixels)) {
      state.SkipWithError("no read-back");
      break;
    }
    benchmark::DoNotOptimize(pixels);
  }
  DestroyWindow(hwnd);
}
BENCHMARK(NullDriverReadBack);

}  // namespace

BENCHMARK_MAIN();
