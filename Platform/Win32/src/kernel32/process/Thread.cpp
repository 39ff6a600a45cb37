// Threads: CreateThread with a suspended start, ResumeThread, priorities
// (reported back; time-critical and the "Pro Audio" task run the thread
// real-time where the host allows it), exit codes, and the thread object
// that other threads and processes wait on.
#include <processthreadsapi.h>
#include <handleapi.h>
#include <errhandlingapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <machine/SchedulingLog.h>
#include <realtime/RealTime.h>

#include <platform/FaultPlan.h>

#include "Dispatcher.h"
#include "MachineLink.h"
#include "SharedHeap.h"
#include "ThreadIo.h"
#include "Threads.h"

using namespace win32;
using machine::ObjectType;

namespace {

// These are the only values SetThreadPriority accepts.
constexpr int kPriorities[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,       THREAD_PRIORITY_BELOW_NORMAL,
                               THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                               THREAD_PRIORITY_TIME_CRITICAL};

// One record per thread, shared through shared_ptr by the handle map, the running set and the
// thread itself. It therefore outlives whichever of them lets go first.
struct ThreadState {
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  machine::DispatcherSlot *slot = nullptr;
  uint32_t slotIndex = 0;
  // While this count is nonzero, ThreadMain waits before calling start.
  std::atomic<uint32_t> suspendCount{0};
  // The thread sets this to its host id as its first step. CreateThread waits for that value.
  std::atomic<uint32_t> tid{0};
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  std::atomic<bool> boostDisabled{false};
  // What the thread asked of the scheduler and the level that gave, under
  // the lock: its multimedia task's level and what it asked for last.
  std::mutex scheduling;
  int taskLevel = realtime::kOrdinary;
  std::string taskRequest;
  int askedLevel = realtime::kOrdinary;
};

// This is null on threads not started by CreateThread, such as the main thread.
thread_local ThreadState *currentState = nullptr;

// Tells the machine's request-ring workers, which cache each issuer's
// level, that a thread's host scheduling changed (<machine/SharedHeap.h>).
void NoteSchedulingChanged() {
  // The serial is bumped only when a shared heap header exists.
  if (machine::SharedHeapHeader *header = SharedHeap::Get().Header())
    header->schedulingSerial.fetch_add(1, std::memory_order_release);
}

// A thread that ends real-time frees an id that a new, ordinary, thread may
// take: told once no request of the thread can follow.
void NoteEnded(ThreadState &state) {
  std::lock_guard guard(state.scheduling);
  // Only a thread that had asked for a non-ordinary level makes the workers refresh.
  if (state.askedLevel != realtime::kOrdinary) NoteSchedulingChanged();
}

// Settings of a thread not started by CreateThread (the main thread).
ThreadState &UntrackedThread() {
  // The thread_local destructor runs at thread exit, so threads started elsewhere also report
  // their end.
  struct Untracked {
    ThreadState state;
    ~Untracked() { NoteEnded(state); }
  };
  static thread_local Untracked untracked;
  return untracked.state;
}

// One lock guards both the threads map and the running set.
std::mutex threadsLock;
// A handle stays in this map until ForgetThreadHandle. A thread stays in running from creation
// until it ends.
std::map<HANDLE, std::shared_ptr<ThreadState>> threads;
std::set<std::shared_ptr<ThreadState>> running;

std::shared_ptr<ThreadState> Find(HANDLE thread) {
  std::lock_guard<std::mutex> guard(threadsLock);
  auto found = threads.find(thread);
  return found == threads.end() ? nullptr : found->second;
}

void TellThreadEnded(uint32_t slot) {
  // The daemon is told that the slot's thread ended. Neither the reply nor the error is used.
  machine::ThreadExitedRequest request{machine::HeaderFor<machine::ThreadExitedRequest>(machine::Op::ThreadExited),
                                       slot, 0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  MachineLink::Get().Call(&request, sizeof(request), reply, &error);
}

void *ThreadMain(void *argument) {
  // The thread takes over the heap-held shared_ptr that CreateThread allocated and deletes the
  // holder.
  std::shared_ptr<ThreadState> state(std::move(*static_cast<std::shared_ptr<ThreadState> *>(argument)));
  delete static_cast<std::shared_ptr<ThreadState> *>(argument);
  currentState = state.get();
  state->tid.store(CurrentThreadId());
  state->tid.notify_all();
  // The loop waits again whenever it wakes to a count that is still nonzero.
  for (uint32_t count = state->suspendCount.load(); count != 0; count = state->suspendCount.load())
    state->suspendCount.wait(count);
  DWORD exitCode = state->start(state->parameter);
  EndThreadIo();
  AbandonOwnedMutexes();
  {
    std::lock_guard<std::mutex> guard(threadsLock);
    // The thread is taken out of running before its slot is signalled. From then on,
    // EndOtherThreads does not overwrite this thread's own exit code.
    running.erase(state);
  }
  // The code is stored before the signal, so a waiter woken by the signal reads it.
  state->slot->value.store(exitCode);
  Signal(state->slot, machine::kSignalled);
  TellThreadEnded(state->slotIndex);
  NoteEnded(*state);
  return nullptr;
}

// The thread a handle names for its settings: the pseudo handle, or a
// thread of this process.
ThreadState *SettingsOf(HANDLE thread) {
  // The pseudo handle means the caller's own record, tracked or not.
  if (thread == kCurrentThreadHandle) return currentState ? currentState : &UntrackedThread();
  ThreadState *state = Find(thread).get();
  if (!state) SetLastError(ERROR_INVALID_HANDLE);
  return state;
}

// The running set is searched by address, because only a raw reference is at hand.
bool StillRunning(const ThreadState &state) {
  std::lock_guard<std::mutex> guard(threadsLock);
  return std::any_of(running.begin(), running.end(),
                     [&](const std::shared_ptr<ThreadState> &thread) { return thread.get() == &state; });
}

// Windows runs a time-critical thread and a "Pro Audio" thread above every
// ordinary program; so does the host, where it allows it. The level follows
// the higher request; each change is a line in the machine's log.
// `tid` is the thread's Linux id, 0 for the calling thread.
void Reschedule(ThreadState &state, pid_t tid) {
  std::lock_guard guard(state.scheduling);
  const bool timeCritical = state.priority.load() == THREAD_PRIORITY_TIME_CRITICAL;
  // The higher request wins. For example, an ordinary task level with time-critical priority gives
  // kTimeCritical.
  const int level = std::max(state.taskLevel, timeCritical ? realtime::kTimeCritical : realtime::kOrdinary);
  // An unchanged level does nothing, and writes no log line.
  if (level == state.askedLevel) return;
  state.askedLevel = level;
  // The new level is recorded even for a thread that has ended, but it is applied only to a thread
  // still running.
  if (tid != 0 && !StillRunning(state)) return;
  const std::string root = MachineLink::Get().systemRoot();
  // The machine's real-time threads share one CPU (<realtime/RealTime.h>).
  realtime::SetCpu(root.empty() ? -1 : realtime::MachineCpu(root));
  const realtime::Outcome outcome = realtime::Apply(tid, level);
  NoteSchedulingChanged();
  // The log names the task request first, then time-critical priority, then ordinary priority.
  const std::string request = state.taskLevel != realtime::kOrdinary ? state.taskRequest
                              : timeCritical                        ? "time-critical priority"
                                                                    : "ordinary priority";
  if (root.empty()) return;
  machine::AppendSchedulingLog(root, std::string(program_invocation_short_name) + " " +
                                         std::to_string(getpid()) + " thread " +
                                         std::to_string(tid != 0 ? tid : gettid()) + ": " + request + ": " +
                                         realtime::Describe(outcome));
}

}  // namespace

namespace win32 {
void SetCurrentThreadTaskLevel(int level, const std::string &request) {
  ThreadState &state = currentState ? *currentState : UntrackedThread();
  {
    std::lock_guard guard(state.scheduling);
    // The task level and request change together under the lock. Reschedule then takes the lock
    // itself.
    state.taskLevel = level;
    state.taskRequest = request;
  }
  Reschedule(state, 0);
}

machine::DispatcherSlot *CurrentThreadSlot() { return currentState ? currentState->slot : nullptr; }

void ForgetThreadHandle(HANDLE thread) {
  std::lock_guard<std::mutex> guard(threadsLock);
  // Only the handle is forgotten. A thread still running stays in running.
  threads.erase(thread);
}

void EndOtherThreads(DWORD exitCode, void (*stop)()) {
  std::lock_guard<std::mutex> guard(threadsLock);
  // stop runs under threadsLock, so no thread is added to or removed from running while the others
  // are stopped and signalled.
  stop();
  for (const std::shared_ptr<ThreadState> &state : running) {
    // Every running thread except the caller gets the process's exit code in its slot and is
    // signalled.
    if (state.get() == currentState) continue;
    state->slot->value.store(exitCode);
    Signal(state->slot, machine::kSignalled);
  }
}
}  // namespace win32

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (DWORD fault = PlannedFault("CreateThread")) {
    SetLastError(fault);
    return nullptr;
  }
  machine::CreateThreadRequest request{machine::HeaderFor<machine::CreateThreadRequest>(machine::Op::CreateThread),
                                       (attributes && attributes->bInheritHandle) ? uint32_t{machine::kInherit} : 0u,
                                       0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof(request), reply, &error)) return nullptr;
  // A reply too short to hold the answer, with no error, becomes ERROR_NOT_ENOUGH_MEMORY.
  if (error != 0 || reply.size() < sizeof(machine::ObjectReply)) {
    SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const auto &answer = *reinterpret_cast<const machine::ObjectReply *>(reply.data());
  HANDLE handle = reinterpret_cast<HANDLE>(answer.handle);
  MachineLink::Get().Remember(handle, ObjectType::Thread, answer.slot, answer.access);

  auto state = std::make_shared<ThreadState>();
  state->start = start;
  state->parameter = parameter;
  state->slot = MachineLink::Get().Slot(answer.slot);
  state->slotIndex = answer.slot;
  // CREATE_SUSPENDED starts the count at 1, so one ResumeThread releases the thread.
  state->suspendCount.store((flags & CREATE_SUSPENDED) ? 1 : 0);
  {
    std::lock_guard<std::mutex> guard(threadsLock);
    // The thread is registered before it starts, so its own end can always find itself in running.
    threads[handle] = state;
    running.insert(state);
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // A stack size of 0 keeps the host default. Any other size is raised to at least
  // PTHREAD_STACK_MIN.
  if (stackSize) pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
  pthread_t thread;
  auto *argument = new std::shared_ptr<ThreadState>(state);
  int failed = pthread_create(&thread, &attr, ThreadMain, argument);
  pthread_attr_destroy(&attr);
  // If the host thread cannot start, the registration is undone, the daemon is told the slot
  // ended, and the handle is closed.
  if (failed) {
    {
      std::lock_guard<std::mutex> guard(threadsLock);
      running.erase(state);
    }
    delete argument;
    TellThreadEnded(answer.slot);
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The caller waits until the new thread has published its id, so threadId and later priority
  // changes have a real host id.
  state->tid.wait(0);
  if (threadId) *threadId = state->tid.load();
  return handle;
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  std::shared_ptr<ThreadState> state = Find(thread);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  uint32_t previous = state->suspendCount.load();
  // The count is decremented atomically and never goes below 0. The previous value is returned,
  // with 0 meaning the thread was not suspended.
  while (previous != 0 && !state->suspendCount.compare_exchange_weak(previous, previous - 1)) {
  }
  // Only the step from 1 to 0 wakes the waiting thread.
  if (previous == 1) state->suspendCount.notify_all();
  return previous;
}

DWORD WINAPI SuspendThread(HANDLE) {
  // It always fails with ERROR_CALL_NOT_IMPLEMENTED and returns (DWORD)-1.
  Trace("SuspendThread", "not implemented");
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return static_cast<DWORD>(-1);
}

BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  // Held while the thread's scheduling changes, so a thread that ends
  // meanwhile does not take its record along.
  std::shared_ptr<ThreadState> held = thread == kCurrentThreadHandle ? nullptr : Find(thread);
  // A handle not found sets ERROR_INVALID_HANDLE in SettingsOf.
  ThreadState *state = SettingsOf(thread);
  if (!state) return FALSE;
  if (std::find(std::begin(kPriorities), std::end(kPriorities), priority) == std::end(kPriorities)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state->priority.store(priority);
  const pid_t tid = thread == kCurrentThreadHandle ? 0 : static_cast<pid_t>(state->tid.load());
  // The caller's own id becomes 0, so Reschedule treats the caller as the current thread.
  Reschedule(*state, tid == static_cast<pid_t>(CurrentThreadId()) ? 0 : tid);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE thread) {
  ThreadState *state = SettingsOf(thread);
  return state ? state->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL WINAPI SetThreadPriorityBoost(HANDLE thread, BOOL disable) {
  ThreadState *state = SettingsOf(thread);
  if (!state) return FALSE;
  state->boostDisabled.store(disable != FALSE);
  return TRUE;
}

BOOL WINAPI GetThreadPriorityBoost(HANDLE thread, PBOOL disabled) {
  // A null output pointer gives FALSE without setting an error.
  ThreadState *state = disabled ? SettingsOf(thread) : nullptr;
  if (!state) return FALSE;
  *disabled = state->boostDisabled.load();
  return TRUE;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == kCurrentThreadHandle) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  HandleTarget target;
  // As with processes, the code is read from the resolved slot. It is STILL_ACTIVE until the slot
  // is signalled.
  if (!MachineLink::Get().ResolveFor(thread, ObjectType::Thread, THREAD_QUERY_LIMITED_INFORMATION, target))
    return FALSE;
  *exitCode = target.slot->word.load() == machine::kSignalled ? target.slot->value.load() : STILL_ACTIVE;
  return TRUE;
}

HANDLE WINAPI GetCurrentThread() { return kCurrentThreadHandle; }

DWORD WINAPI GetCurrentThreadId() { return CurrentThreadId(); }
}
