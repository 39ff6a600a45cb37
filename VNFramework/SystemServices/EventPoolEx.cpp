/*
 * Keeps an event list and a parallel handle list that only the pool's thread changes. Another
 * thread posts one add or remove as an index in the atomic pending field, signals event 0, and
 * yields until Serve clears the field. ThreadProc waits on all handles at once. It serves a
 * request when event 0 fires and hands any other signalled event to the callback. The loop ends
 * once the state is kStopRequested.
 */
#include "SystemServices/EventPoolEx.h"

#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

namespace {
// While pending is above 0, a request is still waiting to be served.
constexpr LONG_PTR kNoRequest = -1;

// AddEvent returns a reference, so its failure case needs a null pointer that outlives the call.
RCPtr<LEvent> &NullEvent() {
  static RCPtr<LEvent> none;
  return none;
}
}  // namespace

struct LEventPoolEx::Record {
  RCPtrArray<LEvent, 1, 0> events;
  EventPoolCallback callback = nullptr;
  void *userData = nullptr;
  std::atomic<LONG_PTR> pending{kNoRequest};
  ArrayBuffer<void *, 1, 0, 1, 8> handles;
};

LEventPoolEx::LEventPoolEx(EventPoolCallback callback, void *userData) : m_record(new Record) {
  m_record->callback = callback;
  m_record->userData = userData;
  m_record->events.SetCount(1);
  m_record->handles.SetCount(1);
  m_record->events.GetData()[0] = LEvent::Create(true);
  m_record->handles.GetData()[0] = m_record->events.GetData()[0]->GetHandle();
  // The thread starts only after the control event and its handle exist, because its first wait
  // uses them.
  if (GetState() == kNotStarted) StartThread(THREAD_PRIORITY_NORMAL);
}

LEventPoolEx::~LEventPoolEx() {
  StopForDestruction();
  m_record->events.SetCount(0);
  m_record->handles.SetCount(0);
  delete m_record;
}

RCPtr<LEvent> &LEventPoolEx::AddEvent() {
  const LONG count = m_record->events.GetCount();
  // Asking for index count means "append": with 3 events, Request(3) makes Serve add index 3. The
  // second count check confirms that the list actually grew.
  if (count >= kMaxEvents || !Request(count) || m_record->events.GetCount() <= count) return NullEvent();
  return m_record->events.GetData()[count];
}

int LEventPoolEx::RemoveEvent(const RCPtr<LEvent> &event) {
  const LONG count = m_record->events.GetCount();
  // Starting at 1 keeps the control event out of reach, and a null event matches nothing; both
  // give E_INVALIDARG.
  LONG index = 1;
  while (index < count && !(event && m_record->events.GetData()[index].Get() == event.Get())) ++index;
  if (index >= count) return E_INVALIDARG;
  while (event->GetWaiterCount() != 0) Sleep(0);
  // The loop above yields until no thread is inside the event's counted Wait, and only then posts
  // the removal.
  Request(index);
  return 0;
}

bool LEventPoolEx::Request(LONG_PTR index) {
  m_record->pending.store(index);
  m_record->events.GetData()[0]->Set();
  // If the thread is gone or has finished, nothing would ever serve the request, so the spin stops
  // with false.
  while (m_record->pending.load() > 0) {
    if (!GetThread().GetHandle() || GetThread().IsFinished()) return false;
    Sleep(0);
  }
  return true;
}

void LEventPoolEx::Wake() { m_record->events.GetData()[0]->Set(); }

// Only this thread changes the lists.
void LEventPoolEx::Serve() {
  // An index equal to count appends a new auto-reset event. An index from 1 to count - 1 removes
  // that entry from both lists. Any other value, such as kNoRequest after a plain Wake, changes
  // nothing.
  const LONG_PTR index = m_record->pending.load();
  const LONG count = m_record->events.GetCount();
  if (index == count) {
    RCPtr<LEvent> added = LEvent::Create(true);
    m_record->events.Add(added);
    m_record->handles.Add(added->GetHandle());
  } else if (index > 0 && index < count) {
    m_record->events.RemoveAt(static_cast<LONG>(index), 1);
    m_record->handles.RemoveAt(static_cast<LONG>(index), 1);
  }
  // Clearing pending last releases the requester only once both lists agree again.
  m_record->pending.store(kNoRequest);
}

int LEventPoolEx::ThreadProc() {
  do {
    const DWORD count = static_cast<DWORD>(m_record->handles.GetCount());
    const DWORD result = WaitForMultipleObjects(count, m_record->handles.GetData(), FALSE, INFINITE);
    // A result past the last handle covers the WAIT_ABANDONED_0 range.
    const bool failed = result == WAIT_FAILED || result == WAIT_TIMEOUT || result >= WAIT_OBJECT_0 + count;
    // A failed wait moves a running pool to kStopRequested, so the loop ends instead of repeating
    // the failing wait.
    if (failed && GetState() == kRunning) {
      SetState(kStopRequested);
      Wake();
    }
    if (GetState() == kStopRequested || failed) continue;
    // WAIT_OBJECT_0 is index 0, the control event. Any other result equals the signalled index, so
    // events.GetData() + result points at that event.
    if (result == WAIT_OBJECT_0)
      Serve();
    else if (m_record->callback)
      m_record->callback(m_record->userData, m_record->events.GetData() + result);
  } while (GetState() != kStopRequested);
  return 0;
}

}  // namespace VN
