// The lock of a shared object: a recursive Windows critical section, and the
// scope that holds it (released also while an exception passes).
#pragma once

#include <windows.h>

namespace VN {

class Mutex {
 public:
  Mutex();
  virtual ~Mutex();
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  void Lock();
  void Unlock();

 private:
  CRITICAL_SECTION m_section;
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(Mutex &mutex) : m_mutex(&mutex) { m_mutex->Lock(); }
  ~CriticalSectionLock() { m_mutex->Unlock(); }
  CriticalSectionLock(const CriticalSectionLock &) = delete;
  CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

 private:
  Mutex *m_mutex;
};

// The scope lock of an object whose mutex is optional (null: no locking).
class OptionalCriticalSectionLock {
 public:
  explicit OptionalCriticalSectionLock(Mutex *mutex) : m_mutex(mutex) {
    if (m_mutex) m_mutex->Lock();
  }
  ~OptionalCriticalSectionLock() {
    if (m_mutex) m_mutex->Unlock();
  }
  OptionalCriticalSectionLock(const OptionalCriticalSectionLock &) = delete;
  OptionalCriticalSectionLock &operator=(const OptionalCriticalSectionLock &) = delete;

 private:
  Mutex *m_mutex;
};

}  // namespace VN
