/*
 * Checks that both forms of OutputDebugString are captured as UTF-8, that
 * platform::TakeDebugOutput returns the capture and clears it, that stderr gets an echo only while
 * TAVRA_DEBUG_STDERR is set, and that only the newest megabyte is kept. Each test first takes the
 * output to drop what earlier tests left.
 */
#include <windows.h>
#include <platform/DebugOutput.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(DebugOutput, CapturesBothFormsAsUtf8AndEmptiesOnRead) {
  platform::TakeDebugOutput();
  OutputDebugStringW(u"h\u00E9llo \U0001F600\n");
  OutputDebugStringA("narrow\n");
  OutputDebugStringW(nullptr);
  OutputDebugStringA(nullptr);
  EXPECT_EQ(platform::TakeDebugOutput(), "h\xC3\xA9llo \xF0\x9F\x98\x80\nnarrow\n");
  EXPECT_EQ(platform::TakeDebugOutput(), "");
}

TEST(DebugOutput, EchoesToStderrOnlyWhenAsked) {
  platform::TakeDebugOutput();
  testing::internal::CaptureStderr();
  OutputDebugStringA("quiet\n");
  setenv("TAVRA_DEBUG_STDERR", "1", 1);
  OutputDebugStringA("loud\n");
  unsetenv("TAVRA_DEBUG_STDERR");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud\n");
  EXPECT_EQ(platform::TakeDebugOutput(), "quiet\nloud\n");
}

TEST(DebugOutput, KeepsOnlyTheNewestMegabyte) {
  platform::TakeDebugOutput();
  const std::string line(1000, 'x');
  // About 2,000,000 bytes go in against a 1,048,576-byte cap, so the oldest text must be dropped.
  for (int i = 0; i < 2000; ++i) OutputDebugStringA(line.c_str());
  OutputDebugStringW(u"\u20ACend");
  const std::string captured = platform::TakeDebugOutput();
  EXPECT_LE(captured.size(), 1u << 20);
  EXPECT_GT(captured.size(), 1u << 19);
  EXPECT_EQ(captured.substr(captured.size() - 6),
            "\xE2\x82\xAC"
            "end");
}

}  // namespace
