/*
 * Tests the VariantEx value type: its text and XML output, how its string values read as numbers
 * and booleans, how it shares an LIBuffer with strings and blocks, and the order Compare and
 * IsLess give. Small builders (Of, Str, Int32, Double) run a setter on a default value and return
 * it. Text turns a StringW into a std::u16string so gtest can compare and print it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ObjectBase/Exception.h"
#include "Utilities/Memory/LBufferT.h"
#include "Utilities/Storage/VariantEx.h"

namespace VN {
namespace {

std::u16string Text(const StringW &s) { return s.GetChars(); }

VariantEx Of(const std::function<void(VariantEx &)> &make) {
  VariantEx v;
  make(v);
  return v;
}

VariantEx Str(const char *s) {
  return Of([s](VariantEx &v) { v.SetString(s); });
}

VariantEx Int32(int32_t i) {
  return Of([i](VariantEx &v) { v.SetInt32(i); });
}

VariantEx Double(double d) {
  return Of([d](VariantEx &v) { v.SetDouble(d); });
}

TEST(VariantExText, EveryTypeHasItsText) {
  const int64_t big = int64_t{1} << 40;
  const float f = 1.5f;
  // Floats and doubles print with six decimals, so 1.5f reads 1.500000, and string values, held as
  // UTF-8 bytes, come back as the UTF-16 code units listed.
  const struct {
    const char *name;
    VariantEx value;
    std::u16string text;
  } cases[] = {
      {"empty", VariantEx(), u""},
      {"true", Of([](VariantEx &v) { v.SetBool(true); }), u"true"},
      {"false", Of([](VariantEx &v) { v.SetBool(false); }), u"false"},
      {"int32", Int32(-5), u"-5"},
      {"int64", Of([&](VariantEx &v) { v.SetFromData(3, &big, 8); }), u"1099511627776"},
      {"float", Of([&](VariantEx &v) { v.SetFromData(4, &f, 4); }), u"1.500000"},
      {"double", Double(0.1), u"0.100000"},
      {"string", Str("gr\xC3\xBC\xC3\x9F"), u"gr\u00FC\u00DF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.value.ToString()), c.text);
  }

  // Blocks and lists show the address their value slot holds.
  const uint8_t bytes[] = {1, 2};
  const VariantEx blob = Of([&](VariantEx &v) { v.SetBlob(bytes, 2); });
  StringW address;
  // The expected text is the data pointer as upper-case hex with no prefix or padding, made with
  // the same %I64X pattern.
  address.Format(u"%I64X", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(blob.GetData(nullptr))));
  EXPECT_EQ(Text(blob.ToString()), Text(address));
}

TEST(VariantExText, TextStopsAtTheFirstNulOfTheBuffer) {
  StringA locked;
  char *chars = locked.Lock(5);
  std::memcpy(chars, "ab\0cd", 5);
  VariantEx v;
  // SetString returns the new type, 9 for a string. The value keeps all five bytes of the locked
  // buffer, NUL included, yet ToString stops at the first NUL.
  ASSERT_EQ(v.SetString(locked), 9);
  size_t n;
  v.GetData(&n);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(Text(v.ToString()), u"ab");

  // A writer may fill every byte, terminator included: the value then takes
  // a terminated copy.
  StringA full;
  std::memcpy(full.Lock(3), "xyz", 3);
  ASSERT_EQ(v.SetString(full), 9);
  EXPECT_STREQ(v.GetString(), "xyz");
}

TEST(VariantExText, StringValuesReadAsNumbersAndBooleans) {
  const struct {
    const char *text;
    bool b;
    int32_t i32;
    int64_t i64;
    double d;
  } cases[] = {{"42abc", false, 42, 42, 42.0}, {"TRUE", true, 0, 0, 0},  {"true", true, 0, 0, 0},
               {"1", false, 1, 1, 1},          {"", false, 0, 0, 0},     {"yes", false, 0, 0, 0},
               {" -7", false, -7, -7, -7},     {"2.5", false, 2, 2, 2.5}};
  // Unlike the base Variant, whose getters give a string's length, VariantEx parses the text: a
  // leading number is read up to the first character that does not fit (42abc gives 42, 2.5 gives
  // int 2), and only true in any letter case is a true bool, so 1 reads false.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const VariantEx v = Str(c.text);
    EXPECT_EQ(v.GetBool(), c.b);
    EXPECT_EQ(v.GetInt32(), c.i32);
    EXPECT_EQ(v.GetInt64(), c.i64);
    EXPECT_EQ(v.GetDouble(), c.d);
    EXPECT_EQ(v.GetFloat(), static_cast<float>(c.d));
  }
  EXPECT_EQ(Str("8589934592").GetInt64(), 8589934592);
  // Other types keep the plain conversions.
  EXPECT_EQ(Double(2.5).GetInt32(), 3);
  EXPECT_TRUE(Int32(2).GetBool());
}

TEST(VariantExText, XmlEscapesTheFiveSpecialCharacters) {
  EXPECT_EQ(Text(Str("x<y&z").ToXmlString()), u"x&lt;y&amp;z");
  EXPECT_EQ(Text(Str("\"'>").ToXmlString()), u"&quot;&apos;&gt;");
  EXPECT_EQ(Text(Str("plain text").ToXmlString()), u"plain text");
  EXPECT_EQ(Text(Int32(-1).ToXmlString()), u"-1");
}

TEST(VariantExBuffer, StringValueSharesTheStringsBuffer) {
  StringA text("abc");
  VariantEx v;
  ASSERT_EQ(v.SetString(text), 9);
  // The value holds the very buffer object of the string, not a copy of its bytes.
  EXPECT_EQ(v.GetBuffer().Get(), text.GetBuffer().Get());
  EXPECT_STREQ(v.GetString(), "abc");

  // The string writes only into a buffer of its own.
  text.Append("def");
  EXPECT_STREQ(v.GetString(), "abc");
  EXPECT_STREQ(text.GetChars(), "abcdef");
}

TEST(VariantExBuffer, GetBufferOfOtherTypesThrows) {
  for (const VariantEx &v : {Int32(1), VariantEx()}) {
    try {
      v.GetBuffer();
      ADD_FAILURE() << "no exception";
    } catch (const Exception<std::runtime_error> &e) {
      // The message, source path and line included, is pinned exactly, so moving the throw in
      // VariantEx changes this expectation.
      EXPECT_STREQ(e.what(), "Runtime Error : VN::VariantEx::GetBuffer : Utilities\\Storage\\VariantEx : Line 304");
    }
  }
}

TEST(VariantExBuffer, SetBufferMakesABlockOverTheBuffer) {
  RCPtr<LIBuffer> buffer = LBufferT<1, 0>::Create(3, 0, true);
  VariantEx v;
  // SetBuffer returns 8, the block type, and the block's data is the buffer's own three bytes; a
  // null buffer empties the value and returns 0.
  ASSERT_EQ(v.SetBuffer(buffer), 8);
  EXPECT_EQ(v.GetBuffer().Get(), buffer.Get());
  size_t n;
  EXPECT_EQ(v.GetData(&n), buffer->GetData());
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(v.SetBuffer(RCPtr<LIBuffer>()), 0);
  EXPECT_EQ(v.GetType(), 0);
  // A value given its own buffer keeps it alive.
  v.SetBuffer(buffer);
  ASSERT_EQ(v.SetBuffer(v.GetBuffer()), 8);
  EXPECT_EQ(v.GetBuffer().Get(), buffer.Get());
}

TEST(VariantExBuffer, OwnAssignmentSharesAndBaseAssignmentCopies) {
  const VariantEx text = Str("shared");
  VariantEx shared;
  // VariantEx assignment shares the string's buffer, so both values return the same pointer, while
  // Variant::Assign makes an owned copy at a new address.
  shared = text;
  EXPECT_EQ(shared.GetString(), text.GetString());
  EXPECT_EQ(shared.GetBuffer().Get(), text.GetBuffer().Get());

  VariantEx copied;
  copied.Variant::Assign(text);
  EXPECT_STREQ(copied.GetString(), "shared");
  EXPECT_NE(copied.GetString(), text.GetString());

  VariantEx &self = shared;
  shared = self;
  EXPECT_STREQ(shared.GetString(), "shared");
  shared.SetInt32(1);
  EXPECT_STREQ(text.GetString(), "shared");
}

TEST(VariantExBuffer, DecodedBytesLandInABuffer) {
  // A 12-byte header with size 16 at offset 0 and type 9 at offset 8, then abc and its NUL; the
  // decoded string sits in a four-byte buffer.
  const uint8_t block[] = {16, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'a', 'b', 'c', 0};
  VariantEx v;
  ASSERT_EQ(v.ReadBlock(block, sizeof block), S_OK);
  EXPECT_EQ(v.GetBuffer()->GetSize(), 4u);
  EXPECT_EQ(v.GetBuffer()->GetData(), v.GetString());

  Variant list;
  list.SetList(&v, 1);
  VariantEx item;
  ASSERT_EQ(list.GetListItem(0, item), 0);
  EXPECT_EQ(Text(item.ToString()), u"abc");
  // 15 bytes are fewer than the 16 the size field claims, so ReadBlock fails and item keeps its
  // earlier text.
  EXPECT_EQ(item.ReadBlock(block, 15), E_FAIL);
  EXPECT_STREQ(item.GetString(), "abc");
}

TEST(VariantExOrder, IsLessAndCompare) {
  const uint8_t b12[] = {1, 2}, b13[] = {1, 3}, b123[] = {1, 2, 3};
  auto blob = [](const uint8_t *p, size_t n) { return Of([=](VariantEx &v) { v.SetBlob(p, n); }); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char *name;
    VariantEx a, b;
    int compare;
  } cases[] = {
      {"string 10 against int32 9", Str("10"), Int32(9), 1},
      {"empty against int32", VariantEx(), Int32(-100), -1},
      {"empty against empty", VariantEx(), VariantEx(), 0},
      {"bools", Of([](VariantEx &v) { v.SetBool(false); }), Of([](VariantEx &v) { v.SetBool(true); }), -1},
      {"int32", Int32(-1), Int32(1), -1},
      {"doubles", Double(2.5), Double(2.5), 0},
      {"NaN", Double(nan), Double(1), 0},
      {"blob length first", blob(b13, 2), blob(b123, 3), -1},
      {"blob bytes", blob(b12, 2), blob(b13, 2), -1},
      {"equal blobs", blob(b12, 2), blob(b12, 2), 0},
      {"strings by code unit", Str("B"), Str("a"), -1},
      {"strings", Str("abd"), Str("abc"), 1},
  };
  // The empty value sorts below int32 -100, so the order is not by numeric value alone; NaN
  // compares equal to 1, a shorter blob sorts first whatever its bytes, and strings compare by
  // code unit, so B (0x42) precedes a (0x61).
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.Compare(c.b), c.compare);
    // IsLess must agree with a negative Compare on every row.
    EXPECT_EQ(c.a.IsLess(c.b), c.compare < 0);
  }
}

}  // namespace
}  // namespace VN
