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

}  // namespace VN
