// An array of plain values in a standard vector. Bad indices of GetAt,
// RemoveItem and GetData surface as the vector's own std::out_of_range.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "Utilities/Storage/IArray.h"

namespace VN {

template <class T>
class Array : public IArray<T> {
  // GetAt and GetData hand out element addresses, which the packed bool vector cannot give.
  static_assert(!std::is_same_v<T, bool>, "elements must be addressable");

 public:
  LONG GetCount() const override { return static_cast<LONG>(m_items.size()); }
  T *GetAt(LONG index) override { return &m_items.at(static_cast<size_t>(index)); }
  const T *GetAt(LONG index) const override { return &m_items.at(static_cast<size_t>(index)); }

  LONG SetCount(LONG count) override {
    if (count < 0) return E_INVALIDARG;
    m_items.resize(static_cast<size_t>(count));
    return count;
  }
  LONG InsertAt(LONG index, LONG count) override {
    // The limit is written as a subtraction so the sum never overflows LONG: with 5 elements,
    // count may be at most 0x7FFFFFFA.
    if (index < 0 || index > GetCount() || count < 0 || count > IArray<T>::kMaxCount - GetCount()) return E_INVALIDARG;
    m_items.insert(m_items.begin() + index, static_cast<size_t>(count), T());
    return GetCount();
  }
  LONG RemoveAt(LONG index, LONG count) override {
    // The removed span must lie inside the array, so with 5 elements and index 3 count is at most
    // 2; an index equal to the count fails even for a count of 0.
    if (index < 0 || index >= GetCount() || count < 0 || count > GetCount() - index) return E_INVALIDARG;
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    return GetCount();
  }
  LONG InsertAt(LONG index, const T &value) override {
    if (index < 0 || index > GetCount()) return E_INVALIDARG;
    m_items.insert(m_items.begin() + index, value);
    // Unlike the count form, this returns the index of the inserted value.
    return index;
  }
  LONG RemoveItem(LONG index, T &out) override {
    // Read while the element is still there; a bad index throws from GetAt before out changes.
    out = *GetAt(index);
    return RemoveAt(index, 1);
  }
  // On an empty array the index is -1, which GetAt turns into the vector's out_of_range.
  LONG RemoveLast(T &out) override { return RemoveItem(GetCount() - 1, out); }
  LONG Swap(LONG first, LONG second) override {
    if (first < 0 || first >= GetCount() || second < 0 || second >= GetCount()) return E_INVALIDARG;
    std::swap(m_items[static_cast<size_t>(first)], m_items[static_cast<size_t>(second)]);
    return S_OK;
  }
  const T *GetData() const override { return &m_items.at(0); }
  T *GetData() override { return &m_items.at(0); }

  virtual ~Array() = default;

 private:
  std::vector<T> m_items;
};

}  // namespace VN
