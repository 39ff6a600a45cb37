/*
 * Checks VN::VariantEquals against a table of value pairs, each built by running a setter on a
 * default Variant through Make. Every pair is compared in both argument orders, so the table also
 * pins that the comparison is symmetric. The rows fix that the type takes part (int32 5 and int64
 * 5 differ), that NaN never equals itself, and that blobs compare their bytes while references
 * compare only the address they point at.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Utilities/Storage/Variant.h"
#include "Utilities/Storage/VariantEquality.h"

namespace {

using VN::Variant;

Variant Make(const std::function<void(Variant &)> &set) {
  Variant v;
  set(v);
  return v;
}

Variant Int64(int64_t x) {
  // The lambda captures x by reference, which holds because Make runs it before Int64 returns;
  // SetFromData is given the eight bytes of x under type 3.
  return Make([&](Variant &v) { v.SetFromData(3, &x, sizeof(x)); });
}

Variant Float(float x) {
  return Make([&](Variant &v) { v.SetFromData(4, &x, sizeof(x)); });
}

TEST(VariantEqualityTest, ComparesByTypeAndValue) {
  // Two distinct arrays with the same text: equal as blobs, yet unequal as references because
  // their addresses differ.
  static const char bytes[] = "abc";
  static const char other[] = "abc";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    Variant a;
    Variant b;
    bool equal;
  } cases[] = {
      {"empty", Variant(), Variant(), true},
      {"bool", Variant(true), Variant(true), true},
      {"bool differs", Variant(true), Variant(false), false},
      {"int32", Make([](Variant &v) { v.SetInt32(5); }), Make([](Variant &v) { v.SetInt32(5); }), true},
      {"int32 and int64", Make([](Variant &v) { v.SetInt32(5); }), Int64(5), false},
      {"int64", Int64(1LL << 40), Int64(1LL << 40), true},
      {"float", Float(1.5f), Float(1.5f), true},
      {"double", Make([](Variant &v) { v.SetDouble(2.5); }), Make([](Variant &v) { v.SetDouble(2.5); }), true},
      {"NaN", Make([&](Variant &v) { v.SetDouble(nan); }), Make([&](Variant &v) { v.SetDouble(nan); }), false},
      {"string", Make([](Variant &v) { v.SetString("x"); }), Make([](Variant &v) { v.SetString("x"); }), true},
      {"string differs", Make([](Variant &v) { v.SetString("x"); }), Make([](Variant &v) { v.SetString("y"); }), false},
      {"blob", Make([](Variant &v) { v.SetBlob(bytes, 3); }), Make([](Variant &v) { v.SetBlob(other, 3); }), true},
      {"blob length", Make([](Variant &v) { v.SetBlob(bytes, 3); }), Make([](Variant &v) { v.SetBlob(bytes, 2); }),
       false},
      {"same reference", Make([](Variant &v) { v.SetReference(bytes, 3); }),
       Make([](Variant &v) { v.SetReference(bytes, 3); }), true},
      {"equal bytes elsewhere", Make([](Variant &v) { v.SetReference(bytes, 3); }),
       Make([](Variant &v) { v.SetReference(other, 3); }), false},
  };
  for (const Case &c : cases) {
    // The row name goes into the failure message so a failing row can be told apart inside the
    // loop.
    EXPECT_EQ(VN::VariantEquals(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(VN::VariantEquals(c.b, c.a), c.equal) << c.name;
  }
}

}  // namespace
