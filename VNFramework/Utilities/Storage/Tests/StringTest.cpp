/*
 * These tests check StringW and StringA. They cover empty strings and copies sharing one counted
 * buffer until a write, Lock and Unlock handing out writable room, Mid's range clamping, search,
 * comparison, insertion, number formatting and parsing, case mapping, adoption of byte buffers,
 * and UTF-8 assignment. Sharing is observed by comparing GetBuffer() pointers and reference
 * counts. Text turns a string into a std::u16string so that expectations read as literals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Utilities/Memory/LBufferT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {
namespace {

// Exactly GetLength characters are copied, so the comparison sees the length the string reports.
std::u16string Text(const StringW &s) { return std::u16string(s.GetChars(), s.GetLength()); }

TEST(String, EmptyStringsShareOneBuffer) {
  StringW a, b;
  StringW assigned(u"x");
  // Assigning an empty text, even with a count of 5, leaves the string on the shared empty buffer.
  assigned.AssignChars(u"", 5);
  EXPECT_EQ(a.GetBuffer().Get(), b.GetBuffer().Get());
  EXPECT_EQ(assigned.GetBuffer().Get(), a.GetBuffer().Get());
  // A string made from one NUL character is empty yet gets a buffer of its own.
  StringW zero(u'\0');
  EXPECT_NE(zero.GetBuffer().Get(), a.GetBuffer().Get());
  EXPECT_TRUE(zero.IsEmpty());
  EXPECT_EQ(StringA().GetLength(), 0);
}

TEST(String, CopiesShareUntilWritten) {
  StringW first(u"abc");
  StringW copy = first;
  EXPECT_EQ(copy.GetBuffer().Get(), first.GetBuffer().Get());
  copy.Append(StringW(u"de"));
  EXPECT_EQ(Text(first), u"abc");
  EXPECT_EQ(Text(copy), u"abcde");
  // The append gave the copy a private buffer, so first's buffer is held by first alone.
  EXPECT_EQ(first.GetBuffer()->GetRefCount(), 1);
  // Appending a string to itself doubles it: "abcde" becomes "abcdeabcde".
  copy.Append(copy);
  EXPECT_EQ(Text(copy), u"abcdeabcde");
}

// Threads share one buffer by copying it; each write goes to a private copy.
TEST(String, ThreadsShareABufferAndWriteTheirOwn) {
  const StringW shared(u"shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each copy raises the shared buffer's count and each append makes a private buffer. A count
    // of 1 after the joins shows that every copy let go.
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) {
        StringW copy = shared;
        copy.AppendChar(u'!');
        ASSERT_EQ(copy.GetLength(), 7);
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(Text(shared), u"shared");
  EXPECT_EQ(shared.GetBuffer()->GetRefCount(), 1);
}

TEST(String, LockGivesRoomAndUnlockCutsToTheText) {
  StringW s(u"abc");
  WCHAR *chars = s.Lock(0);
  ASSERT_NE(chars, nullptr);
  // Lock(0) keeps room for the current text only: 4 WCHARs hold 3 characters plus the terminator.
  EXPECT_EQ(s.GetBuffer()->GetSize(), 4 * sizeof(WCHAR));
  // A second Lock while the string is locked returns null.
  EXPECT_EQ(s.Lock(0), nullptr);
  chars[0] = u'x';
  chars[1] = u'y';
  chars[2] = 0;
  // Unlock cuts the length at the written terminator, giving 2. A second Unlock returns 1 because
  // nothing is locked.
  EXPECT_EQ(s.Unlock(), 0);
  EXPECT_EQ(Text(s), u"xy");
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(s.Unlock(), 1);
}

TEST(String, LockedStringKeepsItsBufferAndCopiesDoNot) {
  StringW s;
  s.Lock(10);
  const LIBuffer *locked = s.GetBuffer().Get();
  // Assigning to a locked string copies the text into the locked buffer instead of taking the
  // source's buffer.
  s = StringW(u"five!");
  EXPECT_EQ(s.GetBuffer().Get(), locked);
  EXPECT_EQ(s.GetLength(), 5);
  StringW copy = s;
  EXPECT_NE(copy.GetBuffer().Get(), locked);
  // A copy of a locked string gets a new buffer sized to the text: 6 WCHARs for "five!" and its
  // terminator.
  EXPECT_EQ(copy.GetBuffer()->GetSize(), 6 * sizeof(WCHAR));
  // This appends 18 characters, taking the text past the 10 characters of locked room to 23.
  s.Append(StringW(u" and more than ten"));
  EXPECT_EQ(Text(s), u"five! and more than ten");
  s.Unlock();
  EXPECT_EQ(Text(copy), u"five!");
  // Assigning beyond the locked room grows the buffer instead of overrunning it.
  s.Lock(3);
  s.AssignChars(u"longer than three", StringW::kWholeText);
  s.Unlock();
  EXPECT_EQ(Text(s), u"longer than three");
}

struct MidCase {
  int start;
  int count;
  const char16_t *result;
};

TEST(String, MidClampsItsRange) {
  // A negative start counts from the end. If it still falls before 0, the shortfall is taken off
  // the count: -10 on six characters is -4, so count 5 leaves "a" and count 3 leaves nothing. A
  // negative count runs to the end, and a start at the length gives "".
  const MidCase cases[] = {{2, 3, u"cde"}, {-2, 5, u"ef"}, {-10, 5, u"a"},    {4, 10, u"ef"},
                           {6, 1, u""},    {1, 0, u""},    {1, -1, u"bcdef"}, {-10, 3, u""}};
  StringW s(u"abcdef");
  for (const auto &c : cases) EXPECT_EQ(Text(s.Mid(c.start, c.count)), c.result) << c.start << "," << c.count;
  EXPECT_EQ(Text(s.Left(2)), u"ab");
  EXPECT_EQ(Text(s.MidToEnd(4)), u"ef");
}

TEST(String, Search) {
  StringW s(u"abcdcd");
  // The second argument is where the search starts; from 3, the next "cd" is at 4.
  EXPECT_EQ(s.Find(u"cd", 3), 4);
  EXPECT_EQ(s.Find(u"cd"), 2);
  EXPECT_EQ(s.Find(u"x"), -1);
  // FindOneOf returns the first index holding any listed character, here 'd' at 3.
  EXPECT_EQ(s.FindOneOf(u"dx", 0), 3);
  EXPECT_EQ(s.FindOneOf(u"xy", 0), -1);
  EXPECT_EQ(s.ReverseFind(u'c'), 4);
  EXPECT_EQ(s.ReverseFind(u'z'), -1);
}

struct CompareCase {
  const char16_t *a;
  const char16_t *b;
  bool caseSensitive;
  int sign;
};

TEST(String, Comparison) {
  // In case-sensitive order uppercase sorts before lowercase and a prefix sorts first. Without
  // case sensitivity, "ABC" equals "abc".
  const CompareCase cases[] = {{u"abc", u"abd", true, -1}, {u"abd", u"abc", true, 1},  {u"ab", u"abc", true, -1},
                               {u"ABC", u"abc", true, -1}, {u"ABC", u"abc", false, 0}, {u"abc", u"abc", true, 0},
                               {u"abc", u"abc", false, 0}};
  for (const auto &c : cases) {
    int result = StringW(c.a).Compare(StringW(c.b), c.caseSensitive);
    // Any result is reduced to -1, 0 or 1, so only the sign is checked.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << std::string(c.a, c.a + 3);
    EXPECT_EQ(CompareWide(c.a, c.b, c.caseSensitive) > 0, c.sign > 0);
  }
  StringW s(u"abc");
  StringW shared = s;
  EXPECT_EQ(s.Compare(shared, true), 0);
  EXPECT_TRUE(StringW(u"ab") < StringW(u"abc"));
  EXPECT_FALSE(StringW(u"abc") < StringW(u"abc"));
  // The lead byte of a two-byte UTF-8 sequence sorts after 'a'.
  EXPECT_TRUE(StringA("a") < StringA("\xC3\xA9"));
  EXPECT_TRUE(StringW(u"abc") == StringW(u"abc"));
  EXPECT_TRUE(StringW(u"abc") != StringW(u"abd"));
  // A null pointer matches only an empty string. Any difference in length makes EqualsChars false.
  EXPECT_TRUE(StringW().EqualsChars(nullptr));
  EXPECT_FALSE(s.EqualsChars(nullptr));
  EXPECT_FALSE(s.EqualsChars(u"ab"));
  EXPECT_FALSE(s.EqualsChars(u"abcd"));
}

TEST(String, InsertAndReplace) {
  StringW s(u"ace");
  EXPECT_EQ(s.Insert(1, StringW(u"b")), S_OK);
  EXPECT_EQ(s.Insert(0, StringW(u">")), S_OK);
  EXPECT_EQ(s.Insert(s.GetLength(), StringW(u"<")), S_OK);
  EXPECT_EQ(Text(s), u">abce<");
  // Positions 0 to GetLength are accepted; one past the end gives E_INVALIDARG.
  EXPECT_EQ(s.Insert(s.GetLength() + 1, StringW(u"x")), E_INVALIDARG);
  // The count of 1 inserts only the "d" of "dxx" at index 4.
  EXPECT_EQ(s.InsertChars(4, u"dxx", 1), S_OK);
  EXPECT_EQ(s.InsertChars(99, u"d", 1), E_INVALIDARG);
  s.AppendChar(u'!');
  s.AppendChar(0);
  // AppendChar(0) added nothing, so the text ends at '!'.
  EXPECT_EQ(Text(s), u">abcde<!");
  // Every occurrence of any listed character becomes '|'.
  s.ReplaceChars(u"<>", u'|');
  EXPECT_EQ(Text(s), u"|abcde|!");
  EXPECT_EQ(Text(StringW(u"ab") + StringW(u"cd")), u"abcd");
  StringW whole(u"c");
  // A count of -1 takes the whole text up to its terminator.
  EXPECT_EQ(whole.InsertChars(0, u"ab", -1), S_OK);
  EXPECT_EQ(Text(whole), u"abc");
}

TEST(String, Numbers) {
  struct Case {
    StringW text;
    const char16_t *expected;
  };
  // The second argument is the number of decimal places, and no zero is written before the point:
  // 5 with 2 places gives ".05". For DoubleToString, -1 gives six places.
  const Case cases[] = {
      {IntToString(1234, 0), u"1234"},
      {IntToString(1234, 2), u"12.34"},
      {IntToString(5, 2), u".05"},
      {IntToString(7, 1), u".7"},
      {UIntToString(5, 3), u".005"},
      {DoubleToString(2.5, 2), u"2.50"},
      {DoubleToString(2.5, -1), u"2.500000"},
  };
  for (const auto &c : cases) EXPECT_EQ(Text(c.text), c.expected);
  // ToInt reads the leading digits and stops at the first other character; an empty string gives
  // 0.
  EXPECT_EQ(StringW(u"42abc").ToInt(), 42);
  EXPECT_EQ(StringW().ToInt(), 0);
  EXPECT_EQ(StringW(u"2.5").ToDouble(), 2.5);
  StringW formatted;
  formatted.Format(u"%s=%d", u"rate", 48000);
  EXPECT_EQ(Text(formatted), u"rate=48000");
}

TEST(String, CaseMapping) {
  // Only the ASCII letters change here; É stays as it was.
  EXPECT_EQ(Text(StringW(u"MiXed \u00c9").ToLower()), u"mixed \u00c9");
  EXPECT_EQ(Text(StringW(u"MiXed").ToUpper()), u"MIXED");
  EXPECT_STREQ(StringA("MiXed").ToLower().GetChars(), "mixed");
}

TEST(String, NarrowStringTakesAByteBuffer) {
  RCPtr<LIBuffer> exact = LBufferT<1, 0>::Create(3);
  std::memcpy(exact->GetData(), "ab", 3);
  // The buffer ends in its NUL exactly, so the string adopts it unchanged and reads a length of 2.
  StringA fromExact(exact);
  EXPECT_EQ(fromExact.GetBuffer().Get(), exact.Get());
  EXPECT_EQ(fromExact.GetLength(), 2);

  struct Case {
    const char *bytes;
    size_t size;
    const char *text;
  };
  const Case cases[] = {{"ab\0cd", 5, "ab"}, {"abc", 3, "abc"}, {"", 0, ""}};
  for (const auto &c : cases) {
    RCPtr<LIBuffer> bytes = LBufferT<1, 0>::Create(c.size);
    if (c.size) std::memcpy(bytes->GetData(), c.bytes, c.size);
    // Duplicate gives a buffer that only this string holds, which is resized to its text plus a
    // terminator. "ab\0cd" shrinks from 5 bytes to 3, and "abc" grows from 3 to 4.
    StringA sole(RCPtr<LIBuffer>(bytes->Duplicate(c.size, 0)));
    EXPECT_STREQ(sole.GetChars(), c.text);
    EXPECT_EQ(sole.GetBuffer()->GetSize(), std::strlen(c.text) + 1);
    // A buffer someone else still holds is left as it was.
    StringA shared(bytes);
    EXPECT_STREQ(shared.GetChars(), c.text);
    EXPECT_EQ(bytes->GetSize(), c.size);
  }
}

TEST(String, Utf8AssignmentCutsToTheConvertedText) {
  StringW s;
  // The count is in bytes: 3 bytes are "h" plus the two bytes of é, giving two UTF-16 characters
  // in a 3-WCHAR buffer.
  EXPECT_EQ(s.AssignUtf8("h\xC3\xA9llo", 3), S_OK);
  EXPECT_EQ(Text(s), u"h\u00e9");
  EXPECT_EQ(s.GetBuffer()->GetSize(), 3 * sizeof(WCHAR));
  StringW locked;
  locked.Lock(8);
  // These three bytes decode to one character in the 8 characters of locked room, and Unlock cuts
  // the string to that length.
  locked.AssignUtf8("\xE2\x82\xAC", 3);
  locked.Unlock();
  EXPECT_EQ(Text(locked), u"\u20ac");
  EXPECT_STREQ(s.ToNarrow().GetChars(), "h\xC3\xA9");
}

}  // namespace
}  // namespace VN
