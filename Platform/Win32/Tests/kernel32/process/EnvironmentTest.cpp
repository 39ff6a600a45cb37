// Contract tests of the environment calls: names without case, the sizes
// the calls answer, the block and the expansion of %NAME%.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the value only when it fits, with its terminator, in 64 units. A result of 0 (missing or
// empty) and a result of 64 or more (the size a short buffer would need) both give an empty
// string, so callers cannot tell these apart.
std::u16string Get(LPCWSTR name) {
  WCHAR buffer[64];
  DWORD length = GetEnvironmentVariableW(name, buffer, 64);
  return length == 0 || length >= 64 ? std::u16string() : std::u16string(buffer, length);
}

TEST(EnvironmentTest, VariablesAreSetReadAndRemovedWithoutCase) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"TavraProbe", u"value"));
  EXPECT_EQ(Get(u"TAVRAPROBE"), u"value");
  EXPECT_EQ(Get(u"tavraprobe"), u"value");
  ASSERT_TRUE(SetEnvironmentVariableW(u"TAVRAPROBE", u"other"));
  EXPECT_EQ(Get(u"TavraProbe"), u"other") << "one variable, whatever the spelling";

  // "other" is 5 units. A 3-unit buffer is too short, so the call answers 6, the size needed with
  // the terminator. The filled markers show that the buffer itself is not what is checked.
  WCHAR small[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(GetEnvironmentVariableW(u"TavraProbe", small, 3), 6u) << "the size needed, terminator included";
  EXPECT_EQ(GetEnvironmentVariableW(u"TavraProbe", nullptr, 0), 6u);
  WCHAR exact[6];
  // When the value fits, the count drops to 5, the length without the terminator.
  EXPECT_EQ(GetEnvironmentVariableW(u"TavraProbe", exact, 6), 5u);
  EXPECT_EQ(std::u16string(exact), u"other");

  ASSERT_TRUE(SetEnvironmentVariableW(u"tavraprobe", nullptr));
  // Cleared first, so that ERROR_ENVVAR_NOT_FOUND can only come from the lookup of the removed
  // variable.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetEnvironmentVariableW(u"TavraProbe", exact, 6), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_FALSE(SetEnvironmentVariableW(u"", u"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EnvironmentTest, TheBlockListsEveryVariableOnceAndEndsWithAnEmptyEntry) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"TavraBlock", u"in the block"));
  LPWCH block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  int found = 0;
  // The block is a run of NUL-terminated "NAME=value" entries, closed by an empty entry. Each step
  // moves past one entry's length plus its terminator.
  for (const WCHAR *entry = block; *entry != u'\0'; entry += std::char_traits<char16_t>::length(entry) + 1)
    found += std::u16string(entry) == u"TavraBlock=in the block";
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  SetEnvironmentVariableW(u"TavraBlock", nullptr);
}

TEST(EnvironmentTest, ExpansionReplacesKnownNamesAndKeepsTheRest) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"TavraRoot", u"C:\\Tavra"));
  // Removed first, so that %TavraUnset% is sure to name nothing and must stay as written.
  SetEnvironmentVariableW(u"TavraUnset", nullptr);
  struct Case {
    const char16_t *source;
    const char16_t *expanded;
  } cases[] = {
      {u"%TavraRoot%\\bin", u"C:\\Tavra\\bin"},
      {u"%tavraroot%%TAVRAROOT%", u"C:\\TavraC:\\Tavra"},
      {u"%TavraUnset%\\x", u"%TavraUnset%\\x"},
      {u"100% sure", u"100% sure"},
      {u"no names", u"no names"},
  };
  for (const Case &c : cases) {
    WCHAR out[64];
    std::u16string expected(c.expanded);
    // With a 64-unit buffer the result counts the terminator, e.g. 13 for "C:\Tavra\bin". A 2-unit
    // buffer must answer the same size needed.
    EXPECT_EQ(ExpandEnvironmentStringsW(c.source, out, 64), expected.size() + 1);
    EXPECT_EQ(std::u16string(out), expected);
    EXPECT_EQ(ExpandEnvironmentStringsW(c.source, out, 2), expected.size() + 1) << "the size needed";
  }
  SetEnvironmentVariableW(u"TavraRoot", nullptr);
}

}  // namespace
