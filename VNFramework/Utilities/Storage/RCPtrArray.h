// The pointer array viewed with write access. Every storage operation is the
// base's, so one object can be handed out as either interface.
#pragma once

#include <typeinfo>
#include <utility>

#include "Utilities/Storage/ConstRCPtrArray.h"

namespace VN {

// Derives from IArray<RCPtr<T>> and from the base, which is IArray<ConstRCPtr<T>>; both read the
// same raw pointer slots, so each operation below forwards to one storage.
template <class T, size_t G = 1, size_t S = 0>
class RCPtrArray : public IArray<RCPtr<T>>, public ConstRCPtrArray<T, G, S> {
  using Base = ConstRCPtrArray<T, G, S>;
  using Element = RCPtr<T>;

 public:
  explicit RCPtrArray(LONG count = 0, LONG reserve = 0) : Base(count, reserve) {}

  // Both interfaces declare these, so each override forwards to one implementation and the two
  // views agree.
  LONG GetCount() const override { return Base::GetCount(); }
  LONG GetMaxCount() const override { return Base::GetMaxCount(); }
  ArrayPosition Begin() const override { return IArray<Element>::Begin(); }
  ArrayPosition Begin() override { return IArray<Element>::Begin(); }
  ArrayPosition End() const override { return IArray<Element>::End(); }
  ArrayPosition End() override { return IArray<Element>::End(); }
  const Element *Get(const ArrayPosition &position) const override {
    return static_cast<const Element *>(position.element);
  }
  Element *Get(const ArrayPosition &position) override { return static_cast<Element *>(position.element); }
  // The index test is the base's; only the slot type differs.
  Element *GetAt(LONG index) override { return Base::InRange(index) ? Slots() + index : nullptr; }
  const Element *GetAt(LONG index) const override { return Base::InRange(index) ? Slots() + index : nullptr; }
  ArrayPosition Advance(const ArrayPosition &position, LONG step) const override {
    return IArray<Element>::Advance(position, step);
  }
  Element *GetFirst() const override { return IArray<Element>::GetFirst(); }
  Element *GetEnd() const override { return IArray<Element>::GetEnd(); }
  LONG SetCount(LONG count) override { return Base::SetCount(count); }
  LONG InsertAt(LONG index, LONG count) override { return Base::InsertAt(index, count); }
  LONG RemoveAt(LONG index, LONG count) override { return Base::RemoveAt(index, count); }
  // The base's RemoveAll calls SetCount, which releases each held reference through RemoveAt.
  LONG RemoveAll() override { return Base::RemoveAll(); }
  LONG InsertAt(LONG index, const Element &value) override { return Base::InsertAt(index, value); }
  // Throws as the base does, but names this class in the message.
  LONG RemoveItem(LONG index, Element &out) override {
    if (!Base::InRange(index))
      ThrowException<std::out_of_range>("", RttiScopeName(typeid(RCPtrArray)) + "::RemoveItem",
                                        "utilities\\Storage/RCPtrArray", 177);
    // TakeOut moves the element into out as an RCPtr, with no count change.
    return Base::TakeOut(index, out);
  }
  LONG AppendArray(const IArray<Element> &other) override { return IArray<Element>::AppendArray(other); }
  // The base insert returns the index, so Add gives the new element's index, which equals the old
  // count.
  LONG Add(const Element &value) override { return Base::InsertAt(GetCount(), value); }
  // out is reset first, so on an empty array it ends null and E_FAIL is returned.
  LONG RemoveLast(Element &out) override { return Base::TakeLast(out); }
  LONG CopyFrom(const IArray<Element> &other) override { return IArray<Element>::CopyFrom(other); }
  LONG Swap(LONG first, LONG second) override { return Base::Swap(first, second); }
  const Element *GetData() const override { return Slots(); }
  Element *GetData() override { return Slots(); }

  // The base interface's forms stay reachable beside this one's.
  using Base::Add;
  using Base::InsertAt;
  using Base::AppendArray;
  using Base::CopyFrom;
  using Base::RemoveItem;
  using Base::RemoveLast;

 private:
  // The slots are raw pointers, read as RCPtr<T>, which the base asserts is one pointer in size.
  Element *Slots() const { return reinterpret_cast<Element *>(Base::Slots()); }
};

}  // namespace VN
