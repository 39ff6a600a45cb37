// The multimedia class scheduler's calls: each thread keeps its task and
// priority in a record of its own, whose address is the task handle, so a
// handle is good only on the thread that got it and only until it leaves
// the task. A "Pro Audio" thread runs real-time where the host allows it,
// one level per class priority.
#include <avrt.h>

#include <errhandlingapi.h>
#include <winerror.h>

#include <atomic>
#include <cstring>
#include <string>

#include <strings.h>

#include <platform/Scheduling.h>
#include <realtime/RealTime.h>

#include "Threads.h"

namespace {

// The tasks the machine's scheduler knows.
constexpr const char *kTasks[] = {"Audio", "Pro Audio"};

struct TaskRecord {
  std::string task;
  int priority = AVRT_PRIORITY_NORMAL;
  DWORD index = 0;
};

thread_local TaskRecord currentTask;

constexpr char kProAudioTask[] = "Pro Audio";

// The thread's host scheduling follows its task and class priority.
void RescheduleForTask(const TaskRecord &record) {
  if (record.task != kProAudioTask) return win32::SetCurrentThreadTaskLevel(realtime::kOrdinary, "");
  win32::SetCurrentThreadTaskLevel(realtime::kProAudio + record.priority,
                                   "Pro Audio task (class priority " + std::to_string(record.priority) + ")");
}

// Task names compare without case, as the scheduler's registry keys do.
const char *KnownTask(const std::string &name) {
  for (const char *task : kTasks)
    if (name.size() == std::strlen(task) && strncasecmp(name.c_str(), task, name.size()) == 0) return task;
  return nullptr;
}

HANDLE Join(const std::string &name, LPDWORD taskIndex) {
  if (taskIndex == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const char *task = KnownTask(name);
  if (task == nullptr) {
    SetLastError(ERROR_INVALID_TASK_NAME);
    return nullptr;
  }
  static std::atomic<DWORD> nextIndex{1};
  if (currentTask.task.empty()) currentTask.index = nextIndex++;
  currentTask.task = task;
  currentTask.priority = AVRT_PRIORITY_NORMAL;
  *taskIndex = currentTask.index;
  RescheduleForTask(currentTask);
  return &currentTask;
}

// The calling thread's record when the handle is its task's.
TaskRecord *OwnTask(HANDLE handle) {
  if (handle != &currentTask || currentTask.task.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &currentTask;
}

}  // namespace

extern "C" {

HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex) {
  return Join(taskName ? taskName : "", taskIndex);
}

HANDLE WINAPI AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) {
  std::string name;
  for (const WCHAR *unit = taskName; unit && *unit; ++unit) {
    if (*unit >= 0x80) {
      SetLastError(ERROR_INVALID_TASK_NAME);
      return nullptr;
    }
    name += static_cast<char>(*unit);
  }
  return Join(name, taskIndex);
}

BOOL WINAPI AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority) {
  TaskRecord *record = OwnTask(avrtHandle);
  if (record == nullptr) return FALSE;
  if (priority < AVRT_PRIORITY_VERYLOW || priority > AVRT_PRIORITY_CRITICAL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  record->priority = priority;
  RescheduleForTask(*record);
  return TRUE;
}

BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  TaskRecord *record = OwnTask(avrtHandle);
  if (record == nullptr) return FALSE;
  *record = TaskRecord{};
  RescheduleForTask(*record);
  return TRUE;
}
}

platform::MmThreadClass platform::CurrentMmThreadClass() { return {currentTask.task, currentTask.priority}; }
