// A growable block of bytes viewed as elements of type P. Capacities are
// multiples of G; a shrink gives memory back only when the spare space passes
// the allowance max(S, G - 1), so small shrinks and regrowths stay in place.
#pragma once

#include <algorithm>
#include <cstring>

#include "ObjectBase/Exception.h"
#include "Utilities/Memory/Allocator.h"
#include "Utilities/Memory/IBuffer.h"

namespace VN {

template <size_t G, size_t S, size_t A = 8, class P = char *, IAllocator *(*GetAllocator)() = GetSystemAllocator>
class BufferT : public virtual IBuffer {
  static_assert(G > 0);

 public:
  static constexpr size_t kAllowance = std::max(S, G - 1);

  BufferT(size_t size = 0, size_t reserve = 0, bool zeroFill = false) {
    if (reserve > size) {
      m_storage = Take(GetAllocator()->Allocate(reserve));
      m_data = static_cast<P>(m_storage);
      m_capacity = reserve;
    }
    BufferT::SetSize(size);
    if (m_size != 0 && zeroFill) std::memset(m_storage, 0, m_size);
  }
  BufferT(const BufferT &) = delete;
  BufferT &operator=(const BufferT &) = delete;
  virtual ~BufferT() { Release(); }

  size_t GetSize() const override { return m_size; }
  size_t GetCapacity() const override { return m_capacity; }
  void *GetData() const override { return m_storage; }
  P Data() const { return m_data; }

  size_t Allocate(size_t size) override {
    if (size == 0) {
      if (m_capacity != 0) Release();
      return m_size;
    }
    size_t capacity = RoundUp(size);
    if (capacity != m_capacity) {
      Release();
      m_storage = Take(GetAllocator()->Allocate(capacity));
      m_data = static_cast<P>(m_storage);
      m_capacity = capacity;
    }
    m_size = size;
    return size;
  }

  size_t SetSize(size_t size) override {
    if (m_capacity == 0) return BufferT::Allocate(size);
    if (size > m_capacity || m_capacity - size > kAllowance) {
      size_t capacity = RoundUp(size);
      if (capacity == 0) {
        Release();
        return 0;
      }
      m_storage = Take(GetAllocator()->Reallocate(m_storage, capacity));
      m_data = static_cast<P>(m_storage);
      m_capacity = capacity;
    }
    m_size = size;
    return size;
  }

  HRESULT FillBytes(BYTE value, size_t offset, SSIZE_T count) override {
    size_t n;
    if (!Range(offset, count, 1, &n)) return E_INVALIDARG;
    if (n) std::memset(static_cast<BYTE *>(m_storage) + offset, value, n);
    return S_OK;
  }

  HRESULT FillWords(WORD value, size_t offset, SSIZE_T count) override {
    size_t n;
    if (!Range(offset, count, 2, &n)) return E_INVALIDARG;
    BYTE *at = static_cast<BYTE *>(m_storage) + offset;
    for (size_t i = 0; i < n; ++i) std::memcpy(at + 2 * i, &value, 2);
    return S_OK;
  }

 private:
  static size_t RoundUp(size_t size) { return (size + G - 1) / G * G; }

  // The heap failing is an impossible state for the framework's users.
  static void *Take(void *block) {
    if (!block) throw Exception<std::bad_alloc>();
    return block;
  }

  void Release() {
    if (m_storage) GetAllocator()->Free(m_storage);
    m_data = nullptr;
    m_storage = nullptr;
    m_size = 0;
    m_capacity = 0;
  }

  // Resolves a negative count to the rest of the buffer and checks the range.
  bool Range(size_t offset, SSIZE_T count, size_t unit, size_t *units) const {
    if (count < 0) {
      if (offset > m_size) return false;
      *units = (m_size - offset) / unit;
      return true;
    }
    if (offset > m_size || static_cast<size_t>(count) > (m_size - offset) / unit) return false;
    *units = static_cast<size_t>(count);
    return true;
  }

  P m_data = nullptr;
  size_t m_size = 0;
  void *m_storage = nullptr;
  size_t m_capacity = 0;
};

}  // namespace VN
