// A first-in, first-out ring of counted pointers, optionally guarded by a
// mutex that the caller owns (several rings may share one). The ring keeps one
// slot free so that head == tail means empty; when full it grows by one slot
// at the read position, which keeps the elements in order, and its storage is
// reallocated only every N slots.
#pragma once

#include <typeinfo>
#include <utility>

#include <windows.h>

#include <platform/RttiName.h>

#include "ObjectBase/Exception.h"
#include "ObjectBase/Mutex.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

template <class T, int N>
class RCPtrQueue {
 public:
  explicit RCPtrQueue(Mutex *mutex, LONG capacity = N) : m_slots(capacity, 0), m_mutex(mutex) {}
  RCPtrQueue(const RCPtrQueue &) = delete;
  RCPtrQueue &operator=(const RCPtrQueue &) = delete;

  LONG GetCount() const {
    Guard guard(m_mutex);
    return CountLocked();
  }

  LONG GetCapacity() const {
    Guard guard(m_mutex);
    return m_slots.GetCount();
  }

  HRESULT Enqueue(const RCPtr<T> &element) {
    Guard guard(m_mutex);
    if (m_slots.GetCount() == 0) {
      m_slots.SetCount(2);
      m_head = m_tail = 0;
    }
    if (CountLocked() == m_slots.GetCount() - 1) {
      // Grow by one free slot in front of the oldest element.
      if (m_tail > m_head) ++m_tail;
      m_slots.InsertAt(static_cast<LONG>(m_head), 1);
      m_head = (m_head + 1) % static_cast<UINT>(m_slots.GetCount());
    }
    *m_slots.GetAt(static_cast<LONG>(m_tail)) = element;
    m_tail = (m_tail + 1) % static_cast<UINT>(m_slots.GetCount());
    return 0;
  }

  // Takes the oldest element out; the ring must not be empty.
  void Dequeue(RCPtr<T> &element) {
    RCPtr<T> oldest;
    {
      Guard guard(m_mutex);
      if (CountLocked() < 1)
        ThrowException<std::runtime_error>("", RttiScopeName(typeid(RCPtrQueue)) + "::Dequeue",
                                           "Utilities\\Storage\\RCPtrQueue", 106);
      oldest = std::move(*m_slots.GetAt(static_cast<LONG>(m_head)));
      m_head = (m_head + 1) % static_cast<UINT>(m_slots.GetCount());
    }
    // What the caller's pointer held is released outside the lock.
    element = std::move(oldest);
  }

 private:
  // Holds the ring's mutex, when it has one, for one scope.
  class Guard {
   public:
    explicit Guard(Mutex *mutex) : m_mutex(mutex) {
      if (m_mutex) m_mutex->Lock();
    }
    ~Guard() {
      if (m_mutex) m_mutex->Unlock();
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

   private:
    Mutex *m_mutex;
  };

  LONG CountLocked() const {
    LONG count = static_cast<LONG>(m_tail) - static_cast<LONG>(m_head);
    return count < 0 ? count + m_slots.GetCount() : count;
  }

  RCPtrArray<T, N, N> m_slots;
  UINT m_tail = 0;
  UINT m_head = 0;
  Mutex *m_mutex;
};

}  // namespace VN
