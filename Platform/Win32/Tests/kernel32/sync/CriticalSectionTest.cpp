/*
 * Checks critical sections, the Interlocked calls and the last error directly, without the machine
 * fixture. Exclusion is probed from short-lived std::threads that are joined at once, so each
 * probe sees exactly the state the main thread's enters and leaves left behind.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_EQ(cs.RecursionCount, 2);

  BOOL otherEntered = TRUE;
  // Another thread must be refused while this thread holds the section. The join comes before the
  // check.
  std::thread([&] { otherEntered = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherEntered);

  LeaveCriticalSection(&cs);
  std::thread([&] { otherEntered = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherEntered) << "still held once";

  LeaveCriticalSection(&cs);
  std::thread([&] {
    otherEntered = TryEnterCriticalSection(&cs);
    // Leaves only if it entered, so the section is free when it is deleted.
    if (otherEntered) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherEntered);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, CountsExactlyUnderContention) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;
  std::vector<std::thread> threads;
  // Four threads each add 20000 under a doubled enter, which must give exactly 80000 with
  // recursion under contention.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnsDocumentedValues) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The return value is always the prior value, 12. The exchange happens only when the comparand
  // matches.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12) << "no exchange when the comparand differs";
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD seen = 1;
  // A new thread starts with its own last error of 0, unaffected by this thread's error.
  std::thread([&] { seen = GetLastError(); }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}
