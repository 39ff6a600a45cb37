// An array of plain values stored contiguously in a framework buffer that
// grows by G elements and keeps up to S spare ones. New and inserted elements
// are zero bytes; nothing is released on removal.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "Utilities/Memory/BufferT.h"
#include "Utilities/Storage/IArray.h"

namespace VN {

// The buffer sizes are in bytes, so G and S are scaled by sizeof(T) before being passed on.
template <class T, size_t G = 1, size_t S = 0, size_t X = 1, size_t A = 8,
          IAllocator *(*GetAllocator)() = GetSystemAllocator>
class ArrayBuffer : public IArray<T> {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");
  using Buffer = BufferT<G * sizeof(T), S * sizeof(T), A, T *, GetAllocator>;

 public:
  // The count is derived from the byte size: 24 bytes of an 8-byte T give 3.
  LONG GetCount() const override { return static_cast<LONG>(m_buffer.GetSize() / sizeof(T)); }
  // Out of range gives null rather than a pointer past the storage.
  T *GetAt(LONG index) override { return InRange(index) ? m_buffer.Data() + index : nullptr; }
  const T *GetAt(LONG index) const override { return InRange(index) ? m_buffer.Data() + index : nullptr; }

  LONG SetCount(LONG count) override {
    const LONG current = GetCount();
    if (count < 0) return E_INVALIDARG;
    m_buffer.SetSize(static_cast<size_t>(count) * sizeof(T));
    // Only the tail added by growing is zeroed; growing 3 to 5 clears elements 3 and 4, while
    // shrinking just drops bytes.
    if (count > current)
      std::memset(static_cast<void *>(m_buffer.Data() + current), 0, static_cast<size_t>(count - current) * sizeof(T));
    return count;
  }

  LONG InsertAt(LONG index, LONG count) override {
    const LONG current = GetCount();
    // A zero count returns before any check, so even an out-of-range index succeeds then.
    if (count == 0) return current;
    if (index < 0 || index > current || count < 0 || count > IArray<T>::kMaxCount - current) return E_INVALIDARG;
    m_buffer.SetSize(static_cast<size_t>(current + count) * sizeof(T));
    T *data = m_buffer.Data();
    // memmove copes with the overlap: with 4 elements, index 1 and count 2, elements 1 to 3 move
    // to 3 to 5, and then 1 and 2 are zeroed.
    std::memmove(static_cast<void *>(data + index + count), data + index,
                 static_cast<size_t>(current - index) * sizeof(T));
    std::memset(static_cast<void *>(data + index), 0, static_cast<size_t>(count) * sizeof(T));
    return current + count;
  }

  LONG RemoveAt(LONG index, LONG count) override {
    const LONG current = GetCount();
    // The index may equal the count only when nothing is removed, so RemoveAt(count, 0) succeeds.
    if (index < 0 || count < 0 || index > current || count > current - index) return E_INVALIDARG;
    T *data = m_buffer.Data();
    // The tail moves down before the resize, which would otherwise cut off elements still to be
    // moved.
    if (count != 0)
      std::memmove(static_cast<void *>(data + index), data + index + count,
                   static_cast<size_t>(current - index - count) * sizeof(T));
    m_buffer.SetSize(static_cast<size_t>(current - count) * sizeof(T));
    return current - count;
  }

  // Returns the new count, not the index.
  LONG InsertAt(LONG index, const T &value) override {
    // The value may be an element of this array that the insertion moves, so it is copied first.
    const T copy = value;
    const LONG result = InsertAt(index, 1);
    if (result < 0) return result;
    // The index is valid here because InsertAt checked it.
    m_buffer.Data()[index] = copy;
    return result;
  }

  LONG RemoveItem(LONG index, T &out) override {
    if (!InRange(index)) return E_INVALIDARG;
    out = m_buffer.Data()[index];
    return RemoveAt(index, 1);
  }

  LONG RemoveLast(T &out) override {
    const LONG current = GetCount();
    // An empty array reports E_FAIL instead of passing -1 on as an index.
    if (current == 0) return E_FAIL;
    return RemoveItem(current - 1, out);
  }

  LONG Swap(LONG first, LONG second) override {
    if (!InRange(first) || !InRange(second)) return E_INVALIDARG;
    std::swap(m_buffer.Data()[first], m_buffer.Data()[second]);
    return S_OK;
  }

  const T *GetData() const override { return m_buffer.Data(); }
  T *GetData() override { return m_buffer.Data(); }

 private:
  bool InRange(LONG index) const { return index >= 0 && index < GetCount(); }

  Buffer m_buffer;
};

}  // namespace VN
