// The one interface of the framework's indexed containers, so that code can
// fill, copy, search and sort any of them without knowing the storage. The
// operations every implementation shares are written here once, in terms of
// the per-implementation ones.
#pragma once

#include <windows.h>

namespace VN {

// A place in an array: the array and its current element (null when empty).
// Untyped, so that an array offering two element views (the pointer arrays)
// has one Begin, End and Advance for both.
struct ArrayPosition {
  const void *array = nullptr;
  void *element = nullptr;
  bool operator==(const ArrayPosition &) const = default;
};

template <class T>
struct IIterable {
  virtual LONG GetCount() const = 0;
  virtual LONG GetMaxCount() const = 0;
  virtual ArrayPosition Begin() const = 0;
  virtual ArrayPosition Begin() = 0;
  virtual ArrayPosition End() const = 0;
  virtual ArrayPosition End() = 0;
  virtual const T *Get(const ArrayPosition &position) const = 0;
  virtual T *Get(const ArrayPosition &position) = 0;

 protected:
  ~IIterable() = default;
};

template <class T>
class IArray : public IIterable<T> {
 public:
  using IIterable<T>::GetCount;
  static constexpr LONG kMaxCount = 0x7FFFFFFF;

  LONG GetMaxCount() const override { return kMaxCount; }
  ArrayPosition Begin() const override { return {this, GetFirst()}; }
  ArrayPosition Begin() override { return {this, GetFirst()}; }
  ArrayPosition End() const override { return {this, GetEnd()}; }
  ArrayPosition End() override { return {this, GetEnd()}; }
  const T *Get(const ArrayPosition &position) const override { return static_cast<const T *>(position.element); }
  T *Get(const ArrayPosition &position) override { return static_cast<T *>(position.element); }

  virtual T *GetAt(LONG index) = 0;
  virtual const T *GetAt(LONG index) const = 0;

  // Moves by `step` elements, staying between the first element and one past
  // the last.
  virtual ArrayPosition Advance(const ArrayPosition &position, LONG step) const {
    T *first = GetFirst();
    if (first == nullptr || position.element == nullptr) return position;
    const LONGLONG count = GetCount();
    LONGLONG index = (static_cast<T *>(position.element) - first) + static_cast<LONGLONG>(step);
    index = index < 0 ? 0 : (index > count ? count : index);
    return {position.array, first + index};
  }
  virtual T *GetFirst() const { return GetCount() != 0 ? const_cast<T *>(GetData()) : nullptr; }
  virtual T *GetEnd() const { return GetCount() != 0 ? const_cast<T *>(GetData()) + GetCount() : nullptr; }

  virtual LONG SetCount(LONG count) = 0;
  virtual LONG InsertAt(LONG index, LONG count) = 0;
  virtual LONG RemoveAt(LONG index, LONG count) = 0;
  // 0 when the array is empty afterwards.
  virtual LONG RemoveAll() { return SetCount(0) == 0 && GetCount() == 0 ? S_OK : E_FAIL; }
  virtual LONG InsertAt(LONG index, const T &value) = 0;
  virtual LONG RemoveItem(LONG index, T &out) = 0;

  // Stores the other array's elements after this one's; the other may be
  // this array itself.
  virtual LONG AppendArray(const IArray &other) {
    const LONG count = GetCount();
    const LONG added = other.GetCount();
    if (added <= 0) return count;
    if (added > kMaxCount - count) return E_FAIL;
    const LONG total = count + added;
    if (SetCount(total) != total) return E_FAIL;
    ArrayPosition position = other.Begin();
    for (LONG k = 0; k < added; ++k) {
      *GetAt(count + k) = *other.Get(position);
      position = other.Advance(position, 1);
    }
    return total;
  }
  virtual LONG Add(const T &value) { return InsertAt(GetCount(), value); }
  virtual LONG RemoveLast(T &out) = 0;
  virtual LONG CopyFrom(const IArray &other) {
    if (&other == this) return GetCount();
    SetCount(0);
    return AppendArray(other);
  }
  virtual LONG Swap(LONG first, LONG second) = 0;
  virtual const T *GetData() const = 0;
  virtual T *GetData() = 0;

 protected:
  ~IArray() = default;
};

}  // namespace VN
