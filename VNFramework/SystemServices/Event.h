// Thin wrappers over Win32 events. Event and TrafficLight are owned by value;
// LEvent is counted and shared through RCPtr<LEvent>. Each keeps its handle
// in an EventCore record. Nothing here throws.
#pragma once

#include <windows.h>

#include "ObjectBase/RefCountedObject.h"

namespace VN {

class EventCore;

class Event {
 public:
  // Unnamed and non-signalled; auto-reset when the flag is true.
  explicit Event(bool autoReset);
  virtual ~Event();
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;

  bool Set();
  bool Reset();
  // The raw WaitForSingleObject result; INFINITE waits without limit.
  unsigned Wait(unsigned milliseconds);
  // A zero-time wait: consumes an auto-reset signal. A failed wait (no
  // handle) also counts as set.
  bool IsSet();
  int GetWaiterCount() const;
  bool HasWaiters() const { return GetWaiterCount() != 0; }
  HANDLE GetHandle() const;

 private:
  EventCore *m_core;
};

// An event that is always manual-reset; Set and Reset give the raw BOOL.
class TrafficLight : public Event {
 public:
  TrafficLight() : Event(false) {}

  BOOL Set();
  BOOL Reset();
};

class LEvent : public virtual LRefCountedObject {
 public:
  // Every LEvent is auto-reset; the flag is accepted for the callers' sake.
  static RCPtr<LEvent> Create(bool autoReset);
  ~LEvent() override;

  bool Set();
  bool Reset();
  unsigned Wait(unsigned milliseconds);
  int GetWaiterCount() const;
  HANDLE GetHandle() const;

 protected:
  LEvent();

 private:
  EventCore *m_core;
};

}  // namespace VN
