// Texts posted to the status bar from four threads while the user-interface
// thread drains them at idle calls: every post is taken, and the label ends
// with one of the threads' last texts. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "StatusBarFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

class StatusBarThreadTest : public StatusBarFixture {};

TEST_F(StatusBarThreadTest, FourThreadsPostWhileTheUserInterfaceThreadDrains) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 2000;
  RCPtr<LStatusBar> bar = MakeStatusBar(top);
  std::atomic<int> running{kThreads};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 1; k <= kPosts; ++k) {
        const std::string text = std::to_string(t) + ":" + std::to_string(k);
        String wide;
        wide.AssignUtf8(text.c_str(), static_cast<int>(text.size()));
        if (bar->PostStatusText(wide) != S_OK) ++refused;
      }
      --running;
    });
  while (running > 0) Idle();
  for (std::thread &thread : threads) thread.join();
  Idle();
  EXPECT_EQ(refused, 0);
  const std::string shown = Shown(bar);
  EXPECT_EQ(shown.substr(1), ":" + std::to_string(kPosts)) << shown;
}

}  // namespace
