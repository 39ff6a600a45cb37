/*
 * Tests the base Variant: its block encoding, list items read from encoded data, conversions
 * between types, setters that refuse bad input and the virtual allocator hooks. A block is a
 * 12-byte header (whole block size at offset 0, a reserved word that must be zero, the type at
 * offset 8) followed by the value's data, and a list's data is its items' blocks one after
 * another. Header and Concat build expected bytes, Encode writes a block sized from GetData plus
 * the header, and Of, List and Int64 build values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Utilities/Memory/LBufferT.h"
#include "Utilities/Storage/Variant.h"

namespace VN {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Variant &v) {
  size_t n;
  // GetData reports the data size; the block adds the 12-byte header, and WriteBlock must return
  // exactly that many bytes written.
  v.GetData(&n);
  Bytes out(n + 12);
  EXPECT_EQ(v.WriteBlock(out.data(), out.size()), static_cast<HRESULT>(out.size()));
  return out;
}

Bytes DataOf(const Variant &v) {
  size_t n;
  const auto *p = static_cast<const uint8_t *>(v.GetData(&n));
  // An empty view yields an empty vector without building a range from its pointer.
  return n != 0 ? Bytes(p, p + n) : Bytes();
}

Bytes Header(uint32_t size, uint32_t type) {
  Bytes b(12, 0);
  // memcpy stores in host byte order; the expected bytes in this file are little-endian, as int32
  // 300 written as 2C 01 shows. Bytes 4 to 7 stay zero.
  std::memcpy(b.data(), &size, 4);
  std::memcpy(b.data() + 8, &type, 4);
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Variant Int64(int64_t v) {
  Variant out;
  out.SetFromData(3, &v, 8);
  return out;
}

Variant List(std::vector<Variant> items) {
  Variant out;
  out.SetList(items.data(), items.size());
  return out;
}

Variant Of(const std::function<void(Variant &)> &make) {
  Variant v;
  make(v);
  return v;
}

struct BlockCase {
  const char *name;
  Variant value;
  Bytes block;
};

// 300 characters make the string block 12 + 301 = 313 bytes, so its size field needs a second
// byte.
const std::string kLong(300, 'x');
const uint8_t kBlob[] = {0xDE, 0xAD, 0xBE, 0xEF};

std::vector<BlockCase> BlockCases() {
  // Each size counts the header: 16 = 12 + 4 for int32, 44 = 12 + 16 + 16 for the two-item list,
  // and for the nested list 53 = 12 + 16 + 25 with the inner list 25 = 12 + 13. String data
  // carries its NUL, so abc takes four bytes.
  return {
      {"int32 300", Of([](Variant &v) { v.SetInt32(300); }), Concat({Header(16, 2), {0x2C, 0x01, 0, 0}})},
      {"string abc", Of([](Variant &v) { v.SetString("abc"); }), Concat({Header(16, 9), {'a', 'b', 'c', 0}})},
      {"bool true", Variant(true), Concat({Header(13, 1), {1}})},
      {"empty", Variant(), Header(12, 0)},
      {"double 1.5", Of([](Variant &v) { v.SetDouble(1.5); }), Concat({Header(20, 5), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}})},
      {"list 1, 2", List({Of([](Variant &v) { v.SetInt32(1); }), Of([](Variant &v) { v.SetInt32(2); })}),
       Concat({Header(44, 10), Header(16, 2), {1, 0, 0, 0}, Header(16, 2), {2, 0, 0, 0}})},
      {"empty string", Of([](Variant &v) { v.SetString(""); }), Concat({Header(13, 9), {0}})},
      {"long string", Of([](Variant &v) { v.SetString(kLong.c_str()); }),
       Concat({Header(12 + 301, 9), Bytes(kLong.begin(), kLong.end()), {0}})},
      {"byte block", Of([](Variant &v) { v.SetBlob(kBlob, 4); }), Concat({Header(16, 8), Bytes(kBlob, kBlob + 4)})},
      {"int64", Int64(0x0102030405060708), Concat({Header(20, 3), {8, 7, 6, 5, 4, 3, 2, 1}})},
      {"float", Of([](Variant &v) {
         float f = 1.5f;
         v.SetFromData(4, &f, 4);
       }),
       Concat({Header(16, 4), {0, 0, 0xC0, 0x3F}})},
      {"nested list", List({Of([](Variant &v) { v.SetInt32(1); }), List({Variant(true)})}),
       Concat({Header(53, 10), Header(16, 2), {1, 0, 0, 0}, Header(25, 10), Header(13, 1), {1}})},
      {"empty list", List({}), Header(12, 10)},
  };
}

TEST(VariantBlock, EncodesAndDecodesEveryType) {
  for (const BlockCase &c : BlockCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.value), c.block);
    Variant back;
    // The target starts as int32 99, so a decode that left it untouched would fail the type and
    // data checks.
    back.SetInt32(99);
    ASSERT_EQ(Variant::ReadBlock(back, c.block.data(), c.block.size()), S_OK);
    EXPECT_EQ(back.GetType(), c.value.GetType());
    EXPECT_EQ(DataOf(back), DataOf(c.value));
  }
}

// No setter makes the second reference kind; only other modules' values carry it.
class SecondReference : public Variant {
 public:
  SecondReference(const void *p, size_t n) {
    SetReference(p, n);
    // m_type is overwritten after SetReference, so the value points at the caller's bytes but
    // reports type 7.
    m_type = 7;
  }
};

TEST(VariantBlock, ReferencesComeBackAsOwnedBlocks) {
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  Variant first;
  first.SetReference(bytes.data(), bytes.size());
  const SecondReference second(bytes.data(), bytes.size());
  for (const Variant *ref : {static_cast<const Variant *>(&first), static_cast<const Variant *>(&second)}) {
    SCOPED_TRACE(ref->GetType());
    const Bytes block = Encode(*ref);
    // Both reference types write the referenced bytes inline under their own type code: 36 = 12 +
    // 24.
    EXPECT_EQ(block, Concat({Header(36, ref->GetType()), bytes}));
    Variant back;
    ASSERT_EQ(back.ReadBlockMember(block.data(), block.size()), S_OK);
    // Either kind decodes as type 8, an owned block holding the bytes.
    EXPECT_EQ(back.GetType(), 8);
    EXPECT_EQ(DataOf(back), bytes);
  }
}

TEST(VariantBlock, WriterRefusals) {
  Variant emptyRef;
  emptyRef.SetReference(nullptr, 0);
  uint8_t out[64];
  // An empty reference and a type 7 reference of zero length are not written.
  EXPECT_EQ(emptyRef.WriteBlock(out, sizeof out), E_FAIL);
  EXPECT_EQ(SecondReference(kBlob, 0).WriteBlock(out, sizeof out), E_FAIL);

  Variant v;
  v.SetInt32(7);
  EXPECT_EQ(v.WriteBlock(nullptr, 64), E_FAIL);
  // An int32 block needs 16 bytes: 15 is refused, and 16 returns the count written.
  EXPECT_EQ(v.WriteBlock(out, 15), E_FAIL);
  EXPECT_EQ(v.WriteBlock(out, 16), 16);

  Variant emptyBlob;
  emptyBlob.SetBlob(kBlob, 0);
  // An empty block writes just a 12-byte type 8 header, which ReadBlock refuses, as the
  // block-with-no-data row below also shows.
  ASSERT_EQ(emptyBlob.WriteBlock(out, sizeof out), 12);
  EXPECT_EQ(Bytes(out, out + 12), Header(12, 8));
  Variant target;
  EXPECT_EQ(Variant::ReadBlock(target, out, 12), E_FAIL);
}

// Every malformed block is refused and leaves the target as it was.
TEST(VariantBlock, ReaderRefusesMalformedBlocks) {
  struct Case {
    const char *name;
    Bytes block;
    size_t available;
  };
  // Rows cover a size above the bytes available or below a header, a nonzero reserved word, types
  // past 10 (0x80000002 shares its low byte with int32's 2 and is still refused), data of the
  // wrong length for fixed-size types, a string without its NUL, and zero-length data for types
  // that need some.
  const Case cases[] = {
      {"shorter than a header", Header(12, 0), 11},
      {"size above the bytes given", Concat({Header(17, 2), {1, 0, 0, 0}}), 16},
      {"size below a header", Concat({Header(4, 2), {1, 0, 0, 0}}), 16},
      {"size zero", Header(0, 0), 12},
      {"reserved word 1",
       [] {
         Bytes b = Header(12, 0);
         b[4] = 1;
         return b;
       }(),
       12},
      {"type 11", Header(12, 11), 12},
      {"type far above 10", Header(12, 0x80000002), 12},
      {"empty with data", Concat({Header(13, 0), {0}}), 13},
      {"bool with two bytes", Concat({Header(14, 1), {1, 0}}), 14},
      {"int32 with three bytes", Concat({Header(15, 2), {1, 0, 0}}), 15},
      {"double with four bytes", Concat({Header(16, 5), {0, 0, 0, 0}}), 16},
      {"string without its NUL", Concat({Header(15, 9), {'a', 'b', 'c'}}), 15},
      {"string with no data", Header(12, 9), 12},
      {"int32 with no data", Header(12, 2), 12},
      {"reference with no data", Header(12, 6), 12},
      {"block with no data", Header(12, 8), 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Variant target;
    target.SetString("kept");
    // ReadBlock changes nothing on failure, so target still holds kept.
    EXPECT_EQ(Variant::ReadBlock(target, c.block.data(), c.available), E_FAIL);
    EXPECT_STREQ(target.GetString(), "kept");
  }
  Variant target;
  EXPECT_EQ(Variant::ReadBlock(target, nullptr, 64), E_FAIL);
}

TEST(VariantBlock, ReaderUsesOnlyTheSizeField) {
  // Bytes after the block (the next item of a message) are not part of it; a
  // string stops at its first NUL.
  const Bytes block = Concat({Header(13, 1), {1}, {0xEE, 0xEE}});
  Variant v;
  // The size field 13 bounds the block; the two trailing bytes are left for the caller.
  ASSERT_EQ(Variant::ReadBlock(v, block.data(), block.size()), S_OK);
  EXPECT_EQ(v.GetType(), 1);
  EXPECT_TRUE(v.GetBool());

  const Bytes text = Concat({Header(18, 9), {'a', 'b', 0, 'c', 'd', 0}});
  ASSERT_EQ(Variant::ReadBlock(v, text.data(), text.size()), S_OK);
  EXPECT_STREQ(v.GetString(), "ab");
  // The base Variant converts a string to its length, two here, rather than parsing it.
  EXPECT_EQ(v.GetInt32(), 2);
}

TEST(VariantBlock, WriteBlockToBuffer) {
  Variant v;
  v.SetInt32(300);
  RCPtr<LIBuffer> buffer;
  // A null buffer is created with room for the offset plus the block, 4 + 16 = 20, its first four
  // bytes zero; the return is the block size alone.
  ASSERT_EQ(v.WriteBlockToBuffer(buffer, 4), 16);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->GetSize(), 20u);
  const auto *data = static_cast<const uint8_t *>(buffer->GetData());
  EXPECT_EQ(Bytes(data, data + 4), Bytes(4, 0));
  EXPECT_EQ(Bytes(data + 4, data + 20), Encode(v));

  // A larger buffer keeps its size; a smaller one grows, with the gap zeroed.
  RCPtr<LIBuffer> large = LBufferT<1, 0>::Create(64, 0, true);
  EXPECT_EQ(v.WriteBlockToBuffer(large, 0), 16);
  EXPECT_EQ(large->GetSize(), 64u);
  RCPtr<LIBuffer> small = LBufferT<1, 0>::Create(2, 0, false);
  std::memset(small->GetData(), 0xAB, 2);
  // With offset 8 the two-byte buffer grows to 8 + 16 = 24; its old bytes stay and bytes 2 to 7
  // are zeroed.
  EXPECT_EQ(v.WriteBlockToBuffer(small, 8), 16);
  ASSERT_EQ(small->GetSize(), 24u);
  const auto *s = static_cast<const uint8_t *>(small->GetData());
  EXPECT_EQ(Bytes(s, s + 8), (Bytes{0xAB, 0xAB, 0, 0, 0, 0, 0, 0}));

  Variant emptyRef;
  emptyRef.SetReference(nullptr, 0);
  RCPtr<LIBuffer> none;
  EXPECT_EQ(emptyRef.WriteBlockToBuffer(none, 0), E_FAIL);
}

TEST(VariantList, ItemsAreReadByIndex) {
  const Variant list = List({Of([](Variant &v) { v.SetInt32(1); }), Of([](Variant &v) { v.SetInt32(2); })});
  Variant item;
  ASSERT_EQ(list.GetListItem(1, item), 0);
  EXPECT_EQ(item.GetType(), 2);
  EXPECT_EQ(item.GetInt32(), 2);
  item.SetInt32(5);
  // Index 2 is past the two items: -1, and the output is emptied to type 0 rather than left as
  // int32 5.
  EXPECT_EQ(list.GetListItem(2, item), -1);
  EXPECT_EQ(item.GetType(), 0);
  EXPECT_EQ(list.GetListItem(-1, item), -1);

  Variant notList;
  notList.SetInt32(1);
  EXPECT_EQ(notList.GetListItem(0, item), -1);

  const Bytes empty = Encode(List({}));
  EXPECT_EQ(empty, Header(12, 10));
  Variant back;
  ASSERT_EQ(Variant::ReadBlock(back, empty.data(), empty.size()), S_OK);
  EXPECT_EQ(back.GetType(), 10);
  // A header-only list decodes as type 10 with no items.
  EXPECT_EQ(back.GetListItem(0, item), -1);
}

// An item that does not decode reads as an empty value, so a walk until -1
// reads every item, here those of a list SetList wrote with an empty byte
// block and of a list holding a bool of two bytes.
TEST(VariantList, UndecodableItemsReadAsEmptyValuesAndTheWalkGoesOn) {
  Variant emptyBlob;
  emptyBlob.SetBlob(nullptr, 0);
  const Variant written = List({Of([](Variant &v) { v.SetInt32(1); }), emptyBlob, Of([](Variant &v) { v.SetInt32(2); })});
  // 44 = 12 + 14 + 18: a bool block with two data bytes, then a string whose data holds a second
  // NUL.
  const Bytes twoByteBool = Concat({Header(44, 10), Header(14, 1), {1, 0}, Header(18, 9), {'a', 'b', 0, 'c', 'd', 0}});
  Variant received;
  ASSERT_EQ(Variant::ReadBlock(received, twoByteBool.data(), twoByteBool.size()), S_OK);
  const struct {
    const Variant &list;
    std::vector<int32_t> types;
  } cases[] = {{written, {2, 0, 2}}, {received, {0, 9}}};
  for (const auto &c : cases) {
    std::vector<int32_t> types;
    Variant item;
    // The walk stops at the first -1, so an item the decoder refuses still returns 0 as type 0 and
    // later indices stay reachable: the empty blob SetList wrote and the two-byte bool.
    for (int32_t i = 0; c.list.GetListItem(i, item) == 0; ++i) types.push_back(item.GetType());
    EXPECT_EQ(types, c.types);
  }
}

TEST(VariantList, ItemCanBeReadIntoTheListItself) {
  Variant v = List({Of([](Variant &x) { x.SetString("first"); }), Variant(true)});
  // The output aliases the list, so the item has to be taken out before v's own data is replaced.
  ASSERT_EQ(v.GetListItem(0, v), 0);
  EXPECT_STREQ(v.GetString(), "first");
}

TEST(VariantList, EmptyReferenceItemKeepsItsPlaceAsEmptyValue) {
  Variant emptyRef;
  emptyRef.SetReference(nullptr, 0);
  const Variant list = List({Variant(true), emptyRef, Of([](Variant &v) { v.SetInt32(3); })});
  // SetList writes an empty reference as a bare type 0 header, 53 = 12 + 13 + 12 + 16, so item 1
  // keeps its place and item 2 still reads as 3.
  EXPECT_EQ(Encode(list), Concat({Header(53, 10), Header(13, 1), {1}, Header(12, 0), Header(16, 2), {3, 0, 0, 0}}));
  Variant item;
  ASSERT_EQ(list.GetListItem(1, item), 0);
  EXPECT_EQ(item.GetType(), 0);
  ASSERT_EQ(list.GetListItem(2, item), 0);
  EXPECT_EQ(item.GetInt32(), 3);
}

// Lists come from other processes too: a walk that cannot advance ends with
// -1 and an empty output.
TEST(VariantList, MalformedListsAreRefused) {
  struct Case {
    const char *name;
    Bytes data;
    int32_t index;
  };
  const Bytes one = Concat({Header(13, 1), {1}});
  // Each row puts a bad item or fragment at or before the index asked for: a size of zero or below
  // 12 cannot advance the walk, 200 runs past the list, and six or four leftover bytes are shorter
  // than a header.
  const Case cases[] = {
      {"item size zero", Concat({Header(0, 1), {1}, one}), 1},
      {"item size below a header", Concat({Header(5, 1), {1}, one}), 1},
      {"item size beyond the list", Concat({Header(200, 1), {1}, one}), 1},
      {"trailing fragment", Concat({one, {4, 0, 0, 0, 0, 0}}), 1},
      {"fragment of four bytes", {16, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Variant list;
    // SetFromData with type 10 accepts these bytes, so the damage is only met when GetListItem
    // walks them.
    ASSERT_EQ(list.SetFromData(10, c.data.data(), c.data.size()), 10);
    Variant item;
    item.SetInt32(1);
    EXPECT_EQ(list.GetListItem(c.index, item), -1);
    // The int32 1 set before the call is cleared on failure.
    EXPECT_EQ(item.GetType(), 0);
  }
}

TEST(VariantConversions, Getters) {
  struct Case {
    const char *name;
    Variant value;
    bool b;
    int32_t i32;
    int64_t i64;
    double d;
  };
  const uint8_t one64[] = {1, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t two32[] = {2, 0, 0, 0};
  const uint8_t shortBlob[] = {0x34, 0x12};
  auto f = [](float x) { return Of([x](Variant &v) { v.SetFromData(4, &x, 4); }); };
  auto d = [](double x) { return Of([x](Variant &v) { v.SetDouble(x); }); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows pin the conversions: 2.5 gives 3 and -2.5 gives -3 while 2.4999 gives 2, out-of-range or
  // NaN values give INT32_MIN and INT64_MIN, int64 to int32 keeps the low 32 bits (2^32 + 5 gives
  // 5), a string converts to its length (0 gives 1), and blobs and references read their bytes as
  // a little-endian integer, so 34 12 gives 0x1234.
  const Case cases[] = {
      {"empty", Variant(), false, 0, 0, 0},
      {"bool true", Variant(true), true, 1, 1, 1},
      {"int32 -7", Of([](Variant &v) { v.SetInt32(-7); }), true, -7, -7, -7},
      {"int64 2^32+5", Int64((int64_t{1} << 32) + 5), true, 5, (int64_t{1} << 32) + 5, 4294967301.0},
      {"float 2.5", f(2.5f), true, 3, 3, 2.5},
      {"float -2.5", f(-2.5f), true, -3, -3, -2.5},
      {"double -2.5", d(-2.5), true, -3, -3, -2.5},
      {"double 2.4999", d(2.4999), true, 2, 2, 2.4999},
      {"double -0.0", d(-0.0), false, 0, 0, -0.0},
      {"double 3e9", d(3e9), true, INT32_MIN, 3000000000, 3e9},
      {"double NaN", d(nan), true, INT32_MIN, INT64_MIN, nan},
      {"string abc", Of([](Variant &v) { v.SetString("abc"); }), true, 3, 3, 3},
      {"string empty", Of([](Variant &v) { v.SetString(""); }), false, 0, 0, 0},
      {"string 0", Of([](Variant &v) { v.SetString("0"); }), true, 1, 1, 1},
      {"blob 01 x8", Of([&](Variant &v) { v.SetBlob(one64, 8); }), true, 1, 1, 1},
      {"blob 02 x4", Of([&](Variant &v) { v.SetBlob(two32, 4); }), true, 2, 2, 2},
      {"blob shorter than an int", Of([&](Variant &v) { v.SetBlob(shortBlob, 2); }), true, 0x1234, 0x1234, 0x1234},
      {"reference", Of([&](Variant &v) { v.SetReference(two32, 4); }), true, 2, 2, 2},
      {"empty reference", Of([](Variant &v) { v.SetReference(nullptr, 0); }), false, 0, 0, 0},
      {"list", List({Variant(true)}), true, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.GetBool(), c.b);
    EXPECT_EQ(c.value.GetInt32(), c.i32);
    EXPECT_EQ(c.value.GetInt64(), c.i64);
    // NaN never equals itself, so it is checked with isnan instead of EXPECT_EQ.
    if (std::isnan(c.d)) {
      EXPECT_TRUE(std::isnan(c.value.GetDouble()));
    } else {
      EXPECT_EQ(c.value.GetDouble(), c.d);
    }
  }
  EXPECT_EQ(f(1.5f).GetFloat(), 1.5f);
  EXPECT_EQ(Of([&](Variant &v) { v.SetBlob(two32, 4); }).GetFloat(), 2.0f);
  // 2^24 + 1 has no exact float and becomes 2^24.
  EXPECT_EQ(Int64(16777217).GetFloat(), 16777216.0f);
}

TEST(VariantConversions, DataViews) {
  const uint8_t bytes[] = {9, 8, 7};
  struct Case {
    const char *name;
    Variant value;
    size_t dataCount;
    size_t rawCount;
    bool rawIsNull;
  };
  Variant type7;
  const Bytes block7 = Concat({Header(15, 7), {1, 2, 3}});
  const Case cases[] = {
      {"empty", Variant(), 0, 0, true},
      {"bool", Variant(true), 1, 1, false},
      {"int32", Of([](Variant &v) { v.SetInt32(1); }), 4, 1, false},
      {"int64", Int64(1), 8, 1, false},
      {"double", Of([](Variant &v) { v.SetDouble(1); }), 8, 1, false},
      {"reference", Of([&](Variant &v) { v.SetReference(bytes, 3); }), 3, 3, false},
      {"blob", Of([&](Variant &v) { v.SetBlob(bytes, 3); }), 3, 3, false},
      {"string", Of([](Variant &v) { v.SetString("ab"); }), 3, 3, false},
      {"list", List({Variant()}), 12, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t n = 99, raw = 99;
    // Both counts start at 99 so an untouched output would show. GetData counts bytes, with the
    // NUL for strings and the item blocks for lists (one empty item is 12); GetRawData counts 1
    // for a scalar and gives null with 0 for empty and list values.
    c.value.GetData(&n);
    const void *r = c.value.GetRawData(&raw);
    EXPECT_EQ(n, c.dataCount);
    EXPECT_EQ(raw, c.rawCount);
    EXPECT_EQ(r == nullptr, c.rawIsNull);
    EXPECT_EQ(c.value.GetString() != nullptr, c.value.GetType() == 9);
  }
}

TEST(VariantSetters, SetFromDataChecksSizes) {
  struct Case {
    const char *name;
    int32_t type;
    Bytes data;
    int32_t result;
  };
  const Case cases[] = {
      {"bool", 1, {1}, 1},
      {"bool of 2 bytes", 1, {1, 0}, 0},
      {"int32", 2, {1, 0, 0, 0}, 2},
      {"int32 of 8", 2, Bytes(8), 0},
      {"int64", 3, Bytes(8), 3},
      {"int64 of 4", 3, Bytes(4), 0},
      {"float", 4, Bytes(4), 4},
      {"double", 5, Bytes(8), 5},
      {"double of 9", 5, Bytes(9), 0},
      {"reference", 6, {1, 2}, 8},
      {"second reference", 7, {1, 2}, 8},
      {"blob", 8, {1, 2}, 8},
      {"string", 9, {'h', 'i', 0, 'x'}, 9},
      {"string without NUL", 9, {'h', 'i'}, 0},
      {"list", 10, Bytes(12), 10},
      {"empty list", 10, {}, 10},
      {"type 0", 0, {}, 0},
      {"type 11", 11, {1}, 0},
      {"type -1", -1, {1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Variant v;
    v.SetString("old");
    // The return is the new type or 0 on refusal, and the old string is gone either way:
    // references come back as 8, a string needs a NUL but may have bytes after it, a list takes
    // any bytes, and wrong sizes or codes outside 1 to 10 are refused.
    EXPECT_EQ(v.SetFromData(c.type, c.data.data(), c.data.size()), c.result);
    EXPECT_EQ(v.GetType(), c.result);
  }
  Variant v;
  // Null data with a nonzero size is refused.
  EXPECT_EQ(v.SetFromData(9, nullptr, 4), 0);
  EXPECT_EQ(v.SetFromData(2, nullptr, 4), 0);
}

TEST(VariantSetters, RefusedInputLeavesTheValueEmpty) {
  Variant v;
  v.SetInt32(1);
  // Each refused setter empties the value rather than keeping int32 1.
  EXPECT_EQ(v.SetBlob(nullptr, 3), 0);
  EXPECT_EQ(v.GetType(), 0);
  v.SetInt32(1);
  EXPECT_EQ(v.SetString(nullptr), 0);
  EXPECT_EQ(v.GetType(), 0);
  v.SetInt32(1);
  EXPECT_EQ(v.SetReference(nullptr, 3), 0);
  EXPECT_EQ(v.GetType(), 0);
  v.SetInt32(1);
  EXPECT_EQ(v.SetList(nullptr, 2), 0);
  EXPECT_EQ(v.GetType(), 0);
}

TEST(VariantSetters, SourceInsideTheValuesOwnData) {
  Variant v;
  v.SetString("hello");
  // The source points into the value's own string, so the new text has to be taken before the old
  // storage is released.
  EXPECT_EQ(v.SetString(v.GetString() + 1), 9);
  EXPECT_STREQ(v.GetString(), "ello");
  size_t n;
  const void *p = v.GetData(&n);
  EXPECT_EQ(v.SetBlob(p, n), 8);
  EXPECT_EQ(DataOf(v), (Bytes{'e', 'l', 'l', 'o', 0}));
  const Bytes block = Encode(v);
  v.SetBlob(block.data(), block.size());
  // The block decoded here lies in the value's own data, which the decoded value replaces.
  EXPECT_EQ(v.ReadBlockMember(v.GetData(nullptr), block.size()), S_OK);
  EXPECT_EQ(DataOf(v), (Bytes{'e', 'l', 'l', 'o', 0}));
}

TEST(VariantCopy, AssignCopiesOwnedDataAndSharesReferences) {
  const uint8_t bytes[] = {1, 2, 3};
  Variant ref;
  ref.SetReference(bytes, 3);
  Variant refCopy(ref);
  EXPECT_EQ(refCopy.GetType(), 6);
  // A copied reference points at the same bytes, not at a copy of them.
  EXPECT_EQ(refCopy.GetData(nullptr), bytes);

  Variant text;
  text.SetString("abc");
  Variant textCopy;
  textCopy.SetInt32(4);
  textCopy = text;
  EXPECT_STREQ(textCopy.GetString(), "abc");
  // Owned string data is copied: same text, different address.
  EXPECT_NE(textCopy.GetString(), text.GetString());

  Variant &self = text;
  text = self;
  EXPECT_STREQ(text.GetString(), "abc");
  text.Clear();
  EXPECT_EQ(text.GetType(), 0);
  // Clear leaves type 0, which encodes as a bare header.
  EXPECT_EQ(Encode(text), Header(12, 0));
}

// Owned bytes go through the holder's own allocator, which may also refuse.
class CountingVariant : public Variant {
 public:
  // Calling Clear here routes the last FreeData through the override; once the base destructor
  // runs, virtual calls reach only Variant's own versions.
  ~CountingVariant() override { Clear(); }
  // When refuse is set it returns null without counting; otherwise live counts one more block.
  void *AllocateData(size_t n) override {
    if (refuse) return nullptr;
    ++live;
    return Variant::AllocateData(n);
  }
  void FreeData(void *p) override {
    --live;
    Variant::FreeData(p);
  }
  bool refuse = false;
  int live = 0;
};

TEST(VariantAllocation, OwnedDataUsesTheHoldersAllocator) {
  CountingVariant v;
  v.SetString("abc");
  EXPECT_EQ(v.live, 1);
  v.SetInt32(3);
  EXPECT_EQ(v.live, 0);
  const Variant list = List({Variant(true)});
  v.Assign(list);
  EXPECT_EQ(v.live, 1);
  Variant item;
  EXPECT_EQ(v.GetListItem(0, item), 0);
  // Clear releases the list data Assign allocated, bringing live back to 0.
  v.Clear();
  EXPECT_EQ(v.live, 0);
}

TEST(VariantAllocation, RefusedAllocationLeavesTheValueEmpty) {
  CountingVariant v;
  v.refuse = true;
  EXPECT_EQ(v.SetString("abc"), 0);
  EXPECT_EQ(v.GetType(), 0);
  // An empty list succeeds even while allocation is refused; one item does not.
  EXPECT_EQ(v.SetList(nullptr, 0), 10);
  Variant one(true);
  EXPECT_EQ(v.SetList(&one, 1), 0);
  Variant text;
  text.SetString("abc");
  v.Assign(text);
  EXPECT_EQ(v.GetType(), 0);
  const Bytes block = Encode(text);
  v.SetInt32(1);
  // When the allocation for decoded data is refused, ReadBlockMember fails and the value is
  // emptied, not kept as int32 1.
  EXPECT_EQ(v.ReadBlockMember(block.data(), block.size()), E_FAIL);
  EXPECT_EQ(v.GetType(), 0);
}

}  // namespace
}  // namespace VN
