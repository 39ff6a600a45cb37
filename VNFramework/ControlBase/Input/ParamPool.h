// The recycling pool of one small parameter class, used as the class's
// operator new and delete: a released object's block goes on a free list and
// the next object of the class takes the most recently freed block.
//
// Contracts:
// - Each thread has its own list per class, so neither making nor releasing
//   takes a lock or an atomic operation. An object may be released on
//   another thread than the one that made it: its block joins the releasing
//   thread's list.
// - Only blocks of exactly sizeof(T) are kept. A class derived from T (another
//   size) gets and returns a plain heap block: the sized delete tells them
//   apart, so a block carries no header.
// - A thread's list goes back to the heap when the thread exits. An object
//   released on a thread after that (during its exit) goes to the heap too.
// - The counts are the calling thread's and only for tests and diagnostics.
#pragma once

#include <windows.h>

#include <cstddef>
#include <new>

namespace VN {

template <class T>
class ParamPool {
 public:
  static ParamPool &OfThisThread() { return t_pool; }

  void *Allocate(size_t size) {
    if (size == sizeof(T) && m_head) {
      FreeBlock *block = m_head;
      m_head = block->next;
      --m_free;
      return block;
    }
    void *block = ::operator new(size);
    if (size == sizeof(T) && Open()) ++m_blocks;
    return block;
  }

  void Free(void *p, size_t size) {
    if (!p) return;
    if (size != sizeof(T) || !Open()) {
      ::operator delete(p);
      return;
    }
    m_head = ::new (p) FreeBlock{m_head};
    ++m_free;
  }

  // The blocks of size T this thread took from the heap and still keeps.
  LONG GetBlockCount() const { return m_blocks; }
  // The freed blocks on this thread's list, waiting for the next object.
  LONG GetFreeCount() const { return m_free; }

 private:
  struct FreeBlock {
    FreeBlock *next;
  };
  static_assert(sizeof(T) >= sizeof(FreeBlock), "a freed block holds the list link");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from the plain heap");

  enum State : unsigned char { kUnused, kOpen, kClosed };

  // The pool itself is trivially destructible, so reaching it costs no
  // first-use check; the first block kept arms a second thread-local object
  // whose destruction at the thread's exit returns the list.
  struct Closer {
    bool armed = false;
    ~Closer() { t_pool.Close(); }
  };

  // Whether blocks may be kept: arms the closer on first use.
  bool Open() {
    if (m_state == kUnused) {
      t_closer.armed = true;
      m_state = kOpen;
    }
    return m_state == kOpen;
  }

  void Close() {
    while (m_head) {
      FreeBlock *block = m_head;
      m_head = block->next;
      ::operator delete(block);
    }
    m_blocks = m_free = 0;
    m_state = kClosed;
  }

  FreeBlock *m_head = nullptr;
  LONG m_blocks = 0;
  LONG m_free = 0;
  State m_state = kUnused;

  static inline thread_local ParamPool t_pool;
  static inline thread_local Closer t_closer;
};

// The pool members of a pooled parameter class, inside its declaration.
// Inline, so that making and releasing an object compiles to the list
// operations.
#define VN_PARAM_POOL_MEMBERS(Class)                                                         \
  static ::VN::ParamPool<Class> &Pool() { return ::VN::ParamPool<Class>::OfThisThread(); } \
  static void *operator new(size_t size) { return Pool().Allocate(size); }                 \
  static void operator delete(void *p, size_t size) { Pool().Free(p, size); }

}  // namespace VN
