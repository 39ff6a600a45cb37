// A counted dispatcher with a thread of its own that waits on a set of
// events and calls a callback for each one that is signalled. The set can
// grow and shrink while the thread waits: index 0 is a control event through
// which other threads hand the thread one add or remove request at a time.
// At most 64 events, the control event included.
//
// The callback runs on the pool's thread; it must not add or remove events
// of the same pool, nor drop the pool's last reference.
#pragma once

#include <windows.h>

#include <atomic>

#include "ObjectBase/RefCountedObject.h"
#include "SystemServices/Event.h"
#include "SystemServices/ThreadOwnerBase.h"

namespace VN {

typedef void (*EventPoolCallback)(void *userData, RCPtr<LEvent> *event);

class LEventPoolEx : public virtual LRefCountedObject, public ThreadOwnerBase {
 public:
  static constexpr LONG kMaxEvents = MAXIMUM_WAIT_OBJECTS;

  // The thread runs when the constructor returns.
  LEventPoolEx(EventPoolCallback callback, void *userData);
  ~LEventPoolEx() override;

  // A new watched event, as the pool's own pointer (valid until the next
  // add or remove); a null pointer when the pool is full or its thread has
  // ended. Not from the pool's thread.
  RCPtr<LEvent> &AddEvent();
  // E_INVALIDARG for the control event and for an event not in the pool,
  // else 0. Not from the pool's thread.
  int RemoveEvent(const RCPtr<LEvent> &event);

  void Wake() override;
  int ThreadProc() override;

 private:
  struct Record;

  // Hands the request to the pool's thread and yields until it is served;
  // false when the thread has ended first.
  bool Request(LONG_PTR index);
  void Serve();

  Record *m_record;
};

}  // namespace VN
