// An array of owning pointers to counted objects. The buffer holds one raw
// pointer per element, each non-null one a reference; the slots are read as
// ConstRCPtr<T>, which is exactly one pointer, so stores follow the pointers'
// rule (reference taken, unshareable objects copied).
#pragma once

#include <cstring>
#include <typeinfo>
#include <utility>

#include <platform/RttiName.h>

#include "ObjectBase/Exception.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Memory/BufferT.h"
#include "Utilities/Storage/IArray.h"

namespace VN {

template <class T, size_t G = 1, size_t S = 0>
class ConstRCPtrArray : public IArray<ConstRCPtr<T>> {
  static_assert(sizeof(ConstRCPtr<T>) == sizeof(T *) && sizeof(RCPtr<T>) == sizeof(T *));
  using Buffer = BufferT<G * sizeof(T *), S * sizeof(T *), 8, T **>;
  using Element = ConstRCPtr<T>;

 public:
  explicit ConstRCPtrArray(LONG count = 0, LONG reserve = 0)
      : m_buffer(0, reserve > count ? static_cast<size_t>(reserve) * sizeof(T *) : 0) {
    SetCount(count);
  }
  ConstRCPtrArray(const ConstRCPtrArray &) = delete;
  ConstRCPtrArray &operator=(const ConstRCPtrArray &) = delete;
  virtual ~ConstRCPtrArray() { SetCount(0); }

  LONG GetCount() const override { return static_cast<LONG>(m_buffer.GetSize() / sizeof(T *)); }
  // Out of range gives null rather than a pointer past the storage.
  Element *GetAt(LONG index) override { return InRange(index) ? Slots() + index : nullptr; }
  const Element *GetAt(LONG index) const override { return InRange(index) ? Slots() + index : nullptr; }

  LONG SetCount(LONG count) override {
    const LONG current = GetCount();
    if (count < 0) return E_INVALIDARG;
    if (count < current) {
      RemoveAt(count, current - count);
    } else if (count > current) {
      m_buffer.SetSize(static_cast<size_t>(count) * sizeof(T *));
      std::memset(static_cast<void *>(Slots() + current), 0, static_cast<size_t>(count - current) * sizeof(T *));
    }
    return count;
  }

  LONG InsertAt(LONG index, LONG count) override {
    const LONG current = GetCount();
    if (count == 0) return current;
    if (index < 0 || index > current || count < 0 || count > IArray<Element>::kMaxCount - current) return E_INVALIDARG;
    if (index == current) return SetCount(current + count);
    m_buffer.SetSize(static_cast<size_t>(current + count) * sizeof(T *));
    Element *slots = Slots();
    std::memmove(static_cast<void *>(slots + index + count), slots + index,
                 static_cast<size_t>(current - index) * sizeof(T *));
    std::memset(static_cast<void *>(slots + index), 0, static_cast<size_t>(count) * sizeof(T *));
    return current + count;
  }

  // Each removed reference is released when the next one replaces it in the
  // temporary, the last when the temporary ends.
  LONG RemoveAt(LONG index, LONG count) override {
    Element removed;
    for (LONG k = 0; k < count; ++k) RemoveItem(index, removed);
    return GetCount();
  }

  LONG InsertAt(LONG index, const Element &value) override {
    // Taken first: the value may be an element that the insertion moves.
    Element stored(value);
    const LONG result = InsertAt(index, 1);
    if (result < 0) return result;
    Slots()[index] = std::move(stored);
    return index;
  }

  LONG RemoveItem(LONG index, Element &out) override {
    if (!InRange(index))
      ThrowException<std::out_of_range>("", RttiScopeName(typeid(ConstRCPtrArray)) + "::RemoveItem",
                                        "utilities\\Storage/ConstRCPtrArray", 218);
    return TakeOut(index, out);
  }

  LONG RemoveLast(Element &out) override { return TakeLast(out); }

  LONG Swap(LONG first, LONG second) override {
    if (!InRange(first) || !InRange(second)) return E_INVALIDARG;
    T **raw = m_buffer.Data();
    std::swap(raw[first], raw[second]);
    return S_OK;
  }

  const Element *GetData() const override { return Slots(); }
  Element *GetData() override { return Slots(); }

 protected:
  bool InRange(LONG index) const { return index >= 0 && index < GetCount(); }
  Element *Slots() const { return reinterpret_cast<Element *>(m_buffer.Data()); }

  template <class Out>
  LONG TakeLast(Out &out) {
    out.Reset();
    const LONG current = GetCount();
    if (current == 0) return E_FAIL;
    out = std::move(reinterpret_cast<Out *>(Slots())[current - 1]);
    return SetCount(current - 1);
  }

  // `out` takes over the element's reference without a count change; the
  // following slots move down. The array is consistent again before `out`
  // releases what it held, which may run any destructor.
  template <class Out>
  LONG TakeOut(LONG index, Out &out) {
    const LONG current = GetCount();
    Out taken(std::move(reinterpret_cast<Out *>(m_buffer.Data())[index]));
    T **raw = m_buffer.Data();
    std::memmove(raw + index, raw + index + 1, static_cast<size_t>(current - index - 1) * sizeof(T *));
    m_buffer.SetSize(static_cast<size_t>(current - 1) * sizeof(T *));
    out = std::move(taken);
    return current - 1;
  }

 private:
  Buffer m_buffer;
};

}  // namespace VN
