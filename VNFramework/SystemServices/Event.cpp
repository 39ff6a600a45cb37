/*
 * Each Event and LEvent owns a heap-allocated EventCore, made in the constructor and freed in the
 * destructor, and passes every call on to it. TrafficLight skips the core's Set and Reset and
 * calls SetEvent and ResetEvent on the handle itself.
 */
#include "SystemServices/Event.h"

#include "SystemServices/EventCore.h"

namespace VN {

Event::Event(bool autoReset) : m_core(new EventCore(autoReset)) {}

Event::~Event() { delete m_core; }

// A zero BOOL from the core, meaning the Win32 call failed, becomes false.
bool Event::Set() { return m_core->Set() != FALSE; }

bool Event::Reset() { return m_core->Reset() != FALSE; }

// The wait goes through CountedWait, so this thread counts in GetWaiterCount for as long as it is
// blocked.
unsigned Event::Wait(unsigned milliseconds) { return m_core->CountedWait(milliseconds); }

bool Event::IsSet() { return m_core->CountedWait(0) != WAIT_TIMEOUT; }

int Event::GetWaiterCount() const { return m_core->GetWaiterCount(); }

HANDLE Event::GetHandle() const { return m_core->GetHandle(); }

BOOL TrafficLight::Set() { return SetEvent(GetHandle()); }

BOOL TrafficLight::Reset() { return ResetEvent(GetHandle()); }

RCPtr<LEvent> LEvent::Create(bool) { return RCPtr<LEvent>(new LEvent); }

LEvent::LEvent() : m_core(new EventCore(true)) {}

LEvent::~LEvent() { delete m_core; }

bool LEvent::Set() { return m_core->Set() != FALSE; }

bool LEvent::Reset() { return m_core->Reset() != FALSE; }

unsigned LEvent::Wait(unsigned milliseconds) { return m_core->CountedWait(milliseconds); }

int LEvent::GetWaiterCount() const { return m_core->GetWaiterCount(); }

HANDLE LEvent::GetHandle() const { return m_core->GetHandle(); }

}  // namespace VN
