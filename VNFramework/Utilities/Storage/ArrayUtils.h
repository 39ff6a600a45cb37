// Sorting of an array range, or of indices into one, with a caller's strict
// less-than. Pointer arrays are compared by the objects they point at. The
// index sort is stable: indices of equal elements stay in ascending order.
#pragma once

#include <algorithm>
#include <type_traits>

#include "ObjectBase/Exception.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/IArray.h"

namespace VN::ArrayUtils {

namespace Detail {

template <class T>
struct IsCountedPointer : std::false_type {};
template <class T>
struct IsCountedPointer<ConstRCPtr<T>> : std::true_type {};
template <class T>
struct IsCountedPointer<RCPtr<T>> : std::true_type {};

// What the comparator sees of an element.
template <class T>
const auto &Compared(const T &element) {
  if constexpr (IsCountedPointer<T>::value)
    return *element;
  else
    return element;
}

// A range reaching past the array (or starting before it) cannot be sorted.
template <class T>
bool RangeFits(const IArray<T> &array, LONG first, LONG count) {
  return first >= 0 && count >= 0 && static_cast<LONGLONG>(first) + count <= array.GetCount();
}

}  // namespace Detail

template <class T, class Less>
void Sort(IArray<T> &array, LONG first, LONG count, Less less) {
  if (count < 2) return;
  if (!Detail::RangeFits(array, first, count))
    ThrowException<std::out_of_range>("", "VN::ArrayUtils::Sort", "utilities\\Storage/ArrayUtils", 256);
  T *begin = array.GetData() + first;
  std::sort(begin, begin + count,
            [&](const T &a, const T &b) { return less(Detail::Compared(a), Detail::Compared(b)); });
}

template <class T, class Less>
void SortIndecies(IArray<unsigned> &indices, const IArray<T> &array, LONG first, LONG count, Less less) {
  if (!Detail::RangeFits(array, first, count))
    ThrowException<std::out_of_range>("", "VN::ArrayUtils::SortIndecies", "utilities\\Storage/ArrayUtils", 268);
  indices.SetCount(count);
  for (LONG k = 0; k < count; ++k) *indices.GetAt(k) = static_cast<unsigned>(first + k);
  if (count < 2) return;
  unsigned *begin = indices.GetData();
  std::stable_sort(begin, begin + count, [&](unsigned a, unsigned b) {
    return less(Detail::Compared(*array.GetAt(static_cast<LONG>(a))),
                Detail::Compared(*array.GetAt(static_cast<LONG>(b))));
  });
}

}  // namespace VN::ArrayUtils
