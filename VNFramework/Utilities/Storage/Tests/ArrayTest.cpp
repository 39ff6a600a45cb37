/*
 * Unit tests for the framework's arrays. A typed suite runs the same checks on Array and two
 * ArrayBuffer configurations, and further tests cover the sort helpers, the exceptions thrown for
 * bad indices, arrays of counted pointers, and the string array. Item is a counted object that
 * appends its value to a shared vector when it is destroyed, so tests can check when elements are
 * released and in what order. Values and Fill read and rebuild an array through position-based
 * iteration and Add.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/ArrayUtils.h"
#include "Utilities/Storage/LRCPtrArray.h"
#include "Utilities/Storage/LWrapperStringable.h"
#include "Utilities/Storage/StringArrayT.h"

namespace VN::ArrayTesting {

// A counted object that records its destruction.
class Item : public LRefCountedObject {
 public:
  // When destroyed is null, destruction is not recorded.
  Item(int value, std::vector<int> *destroyed = nullptr) : value(value), m_destroyed(destroyed) {}
  ~Item() override {
    if (m_destroyed) m_destroyed->push_back(value);
  }
  const int value;

 private:
  std::vector<int> *m_destroyed;
};

template <class A>
std::vector<double> Values(const A &array) {
  std::vector<double> out;
  // Walks from Begin to End one step at a time, so it also exercises Advance and Get.
  for (ArrayPosition p = array.Begin(); p != array.End(); p = array.Advance(p, 1)) out.push_back(*array.Get(p));
  return out;
}

template <class A>
void Fill(A &array, std::initializer_list<double> values) {
  // The array is cleared first, so Fill replaces any earlier contents.
  array.SetCount(0);
  for (double v : values) array.Add(v);
}

template <class A>
class PlainArray : public testing::Test {};
using PlainArrays = testing::Types<Array<double>, ArrayBuffer<double>, ArrayBuffer<double, 4, 4>>;
TYPED_TEST_SUITE(PlainArray, PlainArrays);

TYPED_TEST(PlainArray, EmptyArrayAndIteration) {
  TypeParam a;
  EXPECT_EQ(a.GetMaxCount(), 0x7FFFFFFF);
  EXPECT_EQ(a.GetFirst(), nullptr);
  EXPECT_EQ(a.GetEnd(), nullptr);
  EXPECT_TRUE(Values(a).empty());

  Fill(a, {1, 2, 3});
  EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3}));
  const ArrayPosition first = a.Begin();
  // Advancing before the first element stays on it, and advancing past the last lands on End.
  EXPECT_EQ(a.Advance(first, -1), first);
  const ArrayPosition last = a.Advance(first, 2);
  EXPECT_EQ(*a.Get(last), 3);
  EXPECT_EQ(a.Advance(last, 5), a.End());
}

TYPED_TEST(PlainArray, AppendCopyInsertSwap) {
  TypeParam a, b, empty;
  Fill(a, {1, 2});
  Fill(b, {3, 4});
  // AppendArray and CopyFrom return the new count. Appending an array to itself doubles {3, 4},
  // and copying it from itself leaves it unchanged, so both work on the contents as they were
  // before the call.
  EXPECT_EQ(a.AppendArray(b), 4);
  EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(a.AppendArray(empty), 4);
  EXPECT_EQ(a.CopyFrom(b), 2);
  EXPECT_EQ(Values(a), (std::vector<double>{3, 4}));
  EXPECT_EQ(a.AppendArray(a), 4);
  EXPECT_EQ(Values(a), (std::vector<double>{3, 4, 3, 4}));
  EXPECT_EQ(a.CopyFrom(a), 4);
  EXPECT_EQ(Values(a), (std::vector<double>{3, 4, 3, 4}));

  Fill(a, {1, 2});
  // Inserting beyond the count fails and leaves the array as it was. InsertAt(0, 2) with an int
  // inserts two default elements at the front, which read as 0, and returns the new count of 5.
  EXPECT_EQ(a.InsertAt(3, 9.0), E_INVALIDARG);
  EXPECT_EQ(Values(a), (std::vector<double>{1, 2}));
  EXPECT_GE(a.InsertAt(2, 9.0), 0);
  EXPECT_EQ(a.InsertAt(0, 2), 5);
  EXPECT_EQ(Values(a), (std::vector<double>{0, 0, 1, 2, 9}));
  // RemoveAt(1, 5) asks for more elements than exist and fails; RemoveAt(0, 2) removes the two
  // zeros and returns the 3 that remain. Swapping 0 and 2 turns {1, 2, 9} into {9, 2, 1}.
  EXPECT_EQ(a.RemoveAt(1, 5), E_INVALIDARG);
  EXPECT_EQ(a.RemoveAt(0, 2), 3);
  EXPECT_EQ(a.Swap(0, 3), E_INVALIDARG);
  EXPECT_EQ(a.Swap(0, 2), S_OK);
  EXPECT_EQ(Values(a), (std::vector<double>{9, 2, 1}));
  double out = 0;
  // RemoveLast hands out the removed element and returns the remaining count.
  EXPECT_EQ(a.RemoveLast(out), 2);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(a.RemoveAll(), S_OK);
  EXPECT_EQ(a.GetCount(), 0);
}

TYPED_TEST(PlainArray, SortAndSortIndecies) {
  TypeParam a;
  Fill(a, {5, 1, 4, 2, 3, 0});
  const auto greater = [](double x, double y) { return x > y; };
  // The first two calls are expected to change nothing. Sort(1, 4) orders indices 1 to 4 in
  // descending order, so {1, 4, 2, 3} becomes {4, 3, 2, 1}.
  ArrayUtils::Sort(a, 10, 1, greater);
  ArrayUtils::Sort(a, -3, 0, greater);
  ArrayUtils::Sort(a, 1, 4, greater);
  EXPECT_EQ(Values(a), (std::vector<double>{5, 4, 3, 2, 1, 0}));

  Array<unsigned> indices;
  // Positions 2 to 4 hold 3, 2 and 1, so ordering them by ascending value gives {4, 3, 2}; the
  // array itself is not reordered.
  ArrayUtils::SortIndecies(indices, a, 2, 3, [](double x, double y) { return x < y; });
  ASSERT_EQ(indices.GetCount(), 3);
  EXPECT_EQ((std::vector<unsigned>{*indices.GetAt(0), *indices.GetAt(1), *indices.GetAt(2)}),
            (std::vector<unsigned>{4, 3, 2}));
  EXPECT_EQ(Values(a), (std::vector<double>{5, 4, 3, 2, 1, 0}));
}

// Equal elements keep their index order, in a range long enough that an
// unstable sort would reorder them.
TEST(ArrayUtils, SortIndeciesKeepsEqualElementsInIndexOrder) {
  Array<double> a;
  // Every third of the 40 elements (0, 3, 6, …) is 1.0 and the rest are 0.0. After the sort the
  // zeros come first, so index 1 leads and index 0 is the first of the ones.
  for (int k = 0; k < 40; ++k) a.Add(k % 3 == 0 ? 1.0 : 0.0);
  Array<unsigned> indices;
  ArrayUtils::SortIndecies(indices, a, 0, a.GetCount(), [](double x, double y) { return x < y; });
  std::vector<unsigned> zeros, ones;
  for (LONG k = 0; k < indices.GetCount(); ++k)
    (*a.GetAt(static_cast<LONG>(*indices.GetAt(k))) == 0 ? zeros : ones).push_back(*indices.GetAt(k));
  EXPECT_TRUE(std::is_sorted(zeros.begin(), zeros.end()));
  EXPECT_TRUE(std::is_sorted(ones.begin(), ones.end()));
  EXPECT_EQ(zeros.size() + ones.size(), 40u);
  EXPECT_EQ(*indices.GetAt(0), 1u);
  EXPECT_EQ(*indices.GetAt(static_cast<LONG>(zeros.size())), 0u);
}

TEST(ArrayUtils, RangesBeyondTheArrayThrow) {
  ArrayBuffer<double> a;
  a.SetCount(3);
  const auto less = [](double x, double y) { return x < y; };
  // Each case pairs a call with the exact exception text it is expected to raise.
  const struct {
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {[&] { ArrayUtils::Sort(a, 2, 2, less); },
       "Out of Range : VN::ArrayUtils::Sort : utilities\\Storage/ArrayUtils : Line 256"},
      {[&] {
         ArrayBuffer<unsigned> indices;
         ArrayUtils::SortIndecies(indices, a, 3, 1, less);
       },
       "Out of Range : VN::ArrayUtils::SortIndecies : utilities\\Storage/ArrayUtils : Line 268"},
  };
  for (const auto &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const Exception<std::out_of_range> &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Array, BadIndicesThrowTheVectorsError) {
  Array<double> a;
  // Array is expected to throw std::out_of_range for GetData on an empty array and for indices at
  // or past the count.
  EXPECT_THROW(a.GetData(), std::out_of_range);
  a.SetCount(2);
  EXPECT_THROW(a.GetAt(2), std::out_of_range);
  double out;
  EXPECT_THROW(a.RemoveItem(2, out), std::out_of_range);
  EXPECT_EQ(a.InsertAt(1, 7.0), 1);
}

TEST(ArrayBuffer, InsertReturnsTheCountAndOutOfRangeIsNull) {
  ArrayBuffer<double, 4, 1600> a;
  EXPECT_EQ(a.Add(1.0), 1);
  EXPECT_EQ(a.Add(2.0), 2);
  // ArrayBuffer answers an index outside its range with null rather than an exception. RemoveLast
  // on an empty buffer returns E_FAIL and leaves the output untouched.
  EXPECT_EQ(a.GetAt(2), nullptr);
  EXPECT_EQ(a.GetAt(-1), nullptr);
  double out = 5;
  a.SetCount(0);
  EXPECT_EQ(a.RemoveLast(out), E_FAIL);
  EXPECT_EQ(out, 5);
}

class PointerArray : public testing::Test {
 protected:
  // Each Item made here records its destruction in destroyed.
  RCPtr<Item> Make(int v) { return RCPtr<Item>(new Item(v, &destroyed)); }
  std::vector<int> destroyed;
};

TEST_F(PointerArray, SetCountReleasesInIndexOrderAndGrowsWithNulls) {
  RCPtrArray<Item> a;
  for (int v : {1, 2, 3}) a.Add(Make(v));
  // Shrinking releases the dropped elements from the lowest index up; growing fills the new slots
  // with null pointers.
  EXPECT_EQ(a.SetCount(1), 1);
  EXPECT_EQ(destroyed, (std::vector<int>{2, 3}));
  EXPECT_EQ(a.SetCount(3), 3);
  EXPECT_FALSE(*a.GetAt(1));
  EXPECT_FALSE(*a.GetAt(2));
  EXPECT_EQ(a.GetAt(3), nullptr);
}

TEST_F(PointerArray, DestructionReleasesEveryElementInOrder) {
  {
    RCPtrArray<Item, 16, 16> a(0, 40);
    for (int v : {1, 2, 3}) a.Add(Make(v));
    // InsertAt(1, 2) adds two null slots, which release nothing, so destruction still records 1,
    // 2, 3.
    a.InsertAt(1, 2);
  }
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
}

TEST_F(PointerArray, RemoveTakesOverTheReference) {
  RCPtrArray<Item> a;
  const RCPtr<Item> held = Make(1);
  a.Add(held);
  a.Add(Make(2));
  // RemoveItem moves the array's reference into out and releases out's earlier object (9), so
  // held's count stays at 2: one reference in held and one in out.
  EXPECT_EQ(held->GetRefCount(), 2);
  RCPtr<Item> out = Make(9);
  EXPECT_EQ(a.RemoveItem(0, out), 1);
  EXPECT_EQ(destroyed, (std::vector<int>{9}));
  EXPECT_EQ(out.Get(), held.Get());
  EXPECT_EQ(held->GetRefCount(), 2);
  EXPECT_EQ((*a.GetAt(0))->value, 2);

  EXPECT_EQ(a.RemoveLast(out), 0);
  EXPECT_EQ(out->value, 2);
  // RemoveLast on an empty array returns E_FAIL and clears out, which releases the element it held
  // (2).
  EXPECT_EQ(a.RemoveLast(out), E_FAIL);
  EXPECT_FALSE(out);
  EXPECT_EQ(destroyed, (std::vector<int>{9, 2}));
}

TEST_F(PointerArray, RemoveItemPastTheEndThrowsForEitherView) {
  RCPtrArray<Item> a;
  a.Add(Make(1));
  RCPtr<Item> out;
  ConstRCPtr<Item> constOut;
  // Through its const-pointer interface the same array reports errors under ConstRCPtrArray's
  // name, and a failed removal leaves the element in place.
  IArray<ConstRCPtr<Item>> &asConst = a;
  const struct {
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {[&] { a.RemoveItem(1, out); },
       "Out of Range : VN::RCPtrArray<class VN::ArrayTesting::Item,1,0>::RemoveItem : utilities\\Storage/RCPtrArray "
       ": Line 177"},
      {[&] { asConst.RemoveItem(1, constOut); },
       "Out of Range : VN::ConstRCPtrArray<class VN::ArrayTesting::Item,1,0>::RemoveItem : "
       "utilities\\Storage/ConstRCPtrArray : Line 218"},
  };
  for (const auto &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const Exception<std::out_of_range> &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(a.GetCount(), 1);
}

TEST_F(PointerArray, BothViewsShareTheStorage) {
  RCPtrArray<Item> a;
  IArray<RCPtr<Item>> &writable = a;
  // Both interfaces of one RCPtrArray share the same storage, so an addition through either one is
  // seen by both.
  IArray<ConstRCPtr<Item>> &readable = a;
  writable.Add(Make(1));
  readable.Add(ConstRCPtr<Item>(Make(2)));
  EXPECT_EQ(readable.GetCount(), 2);
  EXPECT_EQ(writable.GetCount(), 2);
  EXPECT_EQ((*readable.GetAt(1))->value, 2);
  EXPECT_EQ(static_cast<const void *>(writable.GetData()), static_cast<const void *>(readable.GetData()));

  ConstRCPtrArray<Item> copy;
  // Copying into a ConstRCPtrArray adds a reference to each object, raising element 0's count to
  // 2; swapping moves references without changing any count.
  EXPECT_EQ(copy.CopyFrom(readable), 2);
  EXPECT_EQ((*a.GetAt(0))->GetRefCount(), 2);
  EXPECT_EQ(a.Swap(0, 2), E_INVALIDARG);
  EXPECT_EQ(a.Swap(0, 1), S_OK);
  EXPECT_EQ((*a.GetAt(0))->value, 2);
  EXPECT_EQ((*a.GetAt(0))->GetRefCount(), 2);
}

TEST_F(PointerArray, SortComparesTheObjects) {
  RCPtrArray<Item> a;
  for (int v : {3, 1, 2}) a.Add(Make(v));
  // Sorting through the RCPtr interface passes the objects themselves to the comparison, and the
  // reordering neither changes reference counts nor destroys an element.
  ArrayUtils::Sort(static_cast<IArray<RCPtr<Item>> &>(a), 0, 3,
                   [](const Item &x, const Item &y) { return x.value < y.value; });
  EXPECT_EQ(((std::vector<int>{(*a.GetAt(0))->value, (*a.GetAt(1))->value, (*a.GetAt(2))->value})),
            (std::vector<int>{1, 2, 3}));
  EXPECT_EQ((*a.GetAt(0))->GetRefCount(), 1);
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(PointerArray, CountedArrayOwnsItsElements) {
  {
    // Releasing the counted array when list leaves scope also releases its elements.
    RCPtr<LRCPtrArray<Item>> list(new LRCPtrArray<Item>);
    list->Add(Make(1));
    EXPECT_EQ(list->GetRefCount(), 1);
  }
  EXPECT_EQ(destroyed, (std::vector<int>{1}));
}

TEST(StringArray, FindAndFindPointer) {
  StringArrayW a;
  for (const char16_t *s : {u"one", u"Abc", u"two"}) a.Add(StringW(s));
  // Without the case flag "aBC" matches "Abc"; with the flag only exact characters match. An
  // element passed in matches through its shared buffer.
  EXPECT_EQ(a.Find(StringW(u"aBC"), false), 1);
  EXPECT_EQ(a.Find(StringW(u"aBC"), true), -1);
  EXPECT_EQ(a.Find(StringW(u"Abc"), true), 1);
  EXPECT_EQ(a.Find(*a.GetAt(2), true), 2);
  EXPECT_EQ(StringArrayW().Find(StringW(u"x"), false), -1);
  // FindPointer compares addresses, so equal text stored at another address is not found.
  EXPECT_EQ(a.FindPointer(a.GetAt(1)->GetChars()), 1);
  EXPECT_EQ(a.FindPointer(u"Abc"), -1);
}

TEST(WrappedString, IsACountedStringWithoutTag) {
  RCPtr<LWrappedString> s(new LWrappedString(StringW(u"name")));
  // The wrapped text converts back unchanged, the wrapper has no tag, and its length counts four
  // characters.
  EXPECT_EQ(std::u16string(s->ToString().GetChars()), u"name");
  EXPECT_FALSE(s->GetTag());
  EXPECT_EQ(s->GetLength(), 4);
}

}  // namespace VN::ArrayTesting
