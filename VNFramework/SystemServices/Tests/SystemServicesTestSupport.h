// Jobs and journals shared by the system-services tests. Every wait here is
// bounded by machine::kWaitBound; tests wait for effects, never for time to pass.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <machine/MachineTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "SystemServices/Event.h"
#include "SystemServices/ThreadWorker.h"

namespace VN::Testing {

using machine::kWaitBound;
using machine::kWaitBoundMs;
using machine::WaitUntil;

// A machine of the test's own. Before the machine goes, every thread the
// test started must have ended: a framework thread that outlives its owner
// is a leak, and would touch the machine after the test has left it.
class SystemServicesTest : public machine::MachineTest {
 protected:
  void TearDown() override {
    if (m_threadsMustEnd && booted()) {
      EXPECT_TRUE(WaitUntil([&] { return RunningThreads() == 0; })) << "a thread outlived the test";
    }
    MachineTest::TearDown();
  }

  long RunningThreads() {
    auto objects = machine().Objects();
    return std::count_if(objects.begin(), objects.end(),
                         [](const machine::ObjectInfo &o) { return o.type == machine::ObjectType::Thread; });
  }

  // For a test that leaves a thread suspended for good.
  void AllowLingeringThreads() { m_threadsMustEnd = false; }

 private:
  bool m_threadsMustEnd = true;
};

// An ordered record of what jobs did, with a bounded wait for a length.
class Journal {
 public:
  // Notifies under the lock: a waiter that then ends the test destroys the
  // journal only after the adding thread is done with it.
  void Add(int entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(entry);
    m_changed.notify_all();
  }
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, kWaitBound, [&] { return m_entries.size() >= count; });
  }
  std::vector<int> Entries() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int> m_entries;
};

// A job's parameters: any counted object, whose count the tests read.
class Token : public LRefCountedObject {};

// A job that writes its id to a journal when it starts, then, when it has a
// gate, waits for the gate (bounded) before it ends.
class JournalJob : public LThreadWorker {
 public:
  JournalJob(Journal &journal, int id, bool gated = false, int result = 0)
      : m_journal(journal), m_id(id), m_result(result), m_gate(gated ? new Event(false) : nullptr) {}
  ~JournalJob() override { delete m_gate; }

  int Run(const RCPtr<LRefCountedObject> &parameters) override {
    lastParameters = parameters.Get();
    threadId.store(GetCurrentThreadId());
    runs.fetch_add(1);
    m_journal.Add(m_id);
    if (m_gate) m_gate->Wait(kWaitBoundMs);
    finished.store(true);
    return m_result;
  }
  void Open() { m_gate->Set(); }

  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  std::atomic<DWORD> threadId{0};
  std::atomic<const LRefCountedObject *> lastParameters{nullptr};

 private:
  Journal &m_journal;
  int m_id;
  int m_result;
  Event *m_gate;
};

}  // namespace VN::Testing
