// A recycling allocator for objects of one class, used as its operator new
// and delete: a released block goes on a free list and the next allocation
// takes the most recently freed one. Blocks go back to the heap only when
// the allocator is destroyed.
//
// Every block, also the plain heap block given for another size (a derived
// class), carries its index in a header right in front of the storage, so
// Free never reads outside memory that Allocate gave out.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "ObjectBase/Mutex.h"
#include "Utilities/Storage/ArrayBuffer.h"

namespace VN {

template <class T, size_t N>
class ReuseAllocator {
 public:
  explicit ReuseAllocator(bool threadSafe) : m_mutex(threadSafe ? new Mutex : nullptr) {
    // Grown once so that both lists hold their first allocation step.
    m_blocks.SetCount(1);
    m_blocks.SetCount(0);
    m_free.SetCount(1);
    m_free.SetCount(0);
  }
  virtual ~ReuseAllocator() {
    for (LONG i = m_blocks.GetCount() - 1; i >= 0; --i) Release(m_blocks.GetData()[i]);
    m_blocks.SetCount(0);
    m_free.SetCount(0);
    delete m_mutex;
  }
  ReuseAllocator(const ReuseAllocator &) = delete;
  ReuseAllocator &operator=(const ReuseAllocator &) = delete;

  void *Allocate(size_t size) {
    if (size != sizeof(T)) return Storage(NewBuf(kNotABlock, size));
    OptionalCriticalSectionLock lock(m_mutex);
    size_t index;
    if (m_free.RemoveLast(index) < 0) {
      index = static_cast<size_t>(m_blocks.GetCount());
      Buf *block = NewBuf(index, sizeof(T));
      m_blocks.Add(block);
    }
    return Storage(m_blocks.GetData()[index]);
  }

  void Free(void *p) {
    if (!p) return;
    Buf *block = BufOf(p);
    {
      OptionalCriticalSectionLock lock(m_mutex);
      const size_t index = block->index;
      if (index < static_cast<size_t>(m_blocks.GetCount()) && m_blocks.GetData()[index] == block) {
        m_free.Add(index);
        return;
      }
    }
    Release(block);
  }

  LONG GetBlockCount() {
    OptionalCriticalSectionLock lock(m_mutex);
    return m_blocks.GetCount();
  }

 private:
  // The header sits in front of the storage; the storage keeps the
  // alignment of T and of any class derived from it.
  struct Buf {
    size_t index;
  };
  static constexpr size_t kAlignment = std::max(alignof(T), alignof(std::max_align_t));
  static constexpr size_t kHeader = std::max(sizeof(Buf), kAlignment);
  static constexpr size_t kNotABlock = SIZE_MAX;

  static Buf *NewBuf(size_t index, size_t size) {
    auto *raw = static_cast<unsigned char *>(::operator new(kHeader + size, std::align_val_t(kAlignment)));
    Buf *block = reinterpret_cast<Buf *>(raw + kHeader - sizeof(Buf));
    block->index = index;
    return block;
  }
  static void Release(Buf *block) {
    ::operator delete(reinterpret_cast<unsigned char *>(block) + sizeof(Buf) - kHeader, std::align_val_t(kAlignment));
  }
  static void *Storage(Buf *block) { return block + 1; }
  static Buf *BufOf(void *p) { return static_cast<Buf *>(p) - 1; }

  ArrayBuffer<Buf *, N, 1600, 1, 8> m_blocks;
  ArrayBuffer<size_t, N, 1600, 1, 8> m_free;
  Mutex *m_mutex;
};

}  // namespace VN
