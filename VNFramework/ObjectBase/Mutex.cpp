/*
 * Each method is one Windows critical-section call on m_section.
 */
#include "ObjectBase/Mutex.h"

namespace VN {

Mutex::Mutex() { InitializeCriticalSection(&m_section); }

Mutex::~Mutex() { DeleteCriticalSection(&m_section); }

void Mutex::Lock() { EnterCriticalSection(&m_section); }

void Mutex::Unlock() { LeaveCriticalSection(&m_section); }

}  // namespace VN
