/*
 * Checks the host side of the fake kernel: user processes from host.CreateProcess with their
 * handles, shared memory and DeviceIoControl, MDL probing against that memory, and the
 * PASSIVE_LEVEL work-item pool. A RequestorScope makes a fake process the requestor, which is what
 * lets UserMode handle lookups and probes resolve against it. The worker-start tests use
 * HeldWorkerStartsFixture, whose gate holds a starting worker back until the test opens it.
 */
#include <kernel/FakeProcess.h>

#include <atomic>
#include <iterator>
#include <thread>

#include "KernelFixture.h"
#include "WorkerStartGate.h"

namespace {

using HostTest = KernelFixture<Kernel::ClockMode::AutoAdvance>;

TEST_F(HostTest, UserEventsReferencedByHandle) {
  Kernel::FakeProcess &process = host.CreateProcess(false, true);
  HANDLE handle = process.CreateEvent(true, false);
  // Handles the process issues are multiples of 4.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(handle) % 4, 0u);
  PVOID object = nullptr;
  EXPECT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr),
            STATUS_INVALID_HANDLE)
      << "no requestor: a kernel handle";
  Kernel::RequestorScope scope(&process);
  // The cases run in order, so the last lookup, which succeeds, leaves object referenced for the
  // checks after the loop. The first case uses a handle value not returned by CreateEvent, and the
  // second passes a null type.
  struct Case {
    HANDLE handle;
    POBJECT_TYPE type;
    NTSTATUS status;
  } cases[] = {
      {reinterpret_cast<HANDLE>(0x400), *ExEventObjectType, STATUS_INVALID_HANDLE},
      {handle, nullptr, STATUS_NOT_IMPLEMENTED},
      {handle, *ExEventObjectType, STATUS_SUCCESS},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ObReferenceObjectByHandle(c.handle, EVENT_MODIFY_STATE, c.type, UserMode, &object, nullptr), c.status);
    if (c.status != STATUS_SUCCESS) {
      // A failed lookup leaves object null.
      EXPECT_EQ(object, nullptr);
    }
  }
  ASSERT_NE(object, nullptr);
  // The process closing its handle leaves the kernel's reference working.
  process.CloseHandle(handle);
  // The reference from ObReferenceObjectByHandle outlives the handle. KeSetEvent returns the
  // previous state 0, and the event then reads 1.
  EXPECT_EQ(KeSetEvent(static_cast<PRKEVENT>(object), 8, FALSE), 0);
  EXPECT_EQ(KeReadStateEvent(static_cast<PRKEVENT>(object)), 1);
  KeClearEvent(static_cast<PRKEVENT>(object));
  EXPECT_EQ(KeReadStateEvent(static_cast<PRKEVENT>(object)), 0);
  ObDereferenceObject(object);

  HANDLE second = process.CreateEvent(false, false);
  ObReferenceObjectByHandle(second, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
  KeSetEvent(static_cast<PRKEVENT>(object), 8, FALSE);
  // The process's wait consumes the kernel's set, so afterwards the event reads not set.
  EXPECT_TRUE(process.WaitEvent(second, std::chrono::seconds(5)));
  EXPECT_FALSE(process.IsEventSet(second));
  ObDereferenceObject(object);
}

TEST_F(HostTest, ProbeLocksOnlySharedMemory) {
  Kernel::FakeProcess &process = host.CreateProcess(false, false);
  auto *shared = static_cast<char *>(process.AllocateShared(8192));
  char elsewhere[64];
  struct Case {
    void *address;
    ULONG length;
    bool locks;
  } cases[] = {
      {shared, 8192, true},
      {shared + 100, 512, true},
      {shared + 8000, 512, false},
      {elsewhere, sizeof elsewhere, false},
  };
  Kernel::RequestorScope scope(&process);
  // Each case with an MDL from IoAllocateMdl and with one in the caller's
  // storage (MmInitializeMdl): both describe the buffer alike.
  for (int i = 0; i < 2 * static_cast<int>(std::size(cases)); ++i) {
    const Case &c = cases[i / 2];
    bool allocated = i % 2 == 0;
    SCOPED_TRACE(allocated ? "IoAllocateMdl" : "MmInitializeMdl");
    // storage is pre-filled with a non-null Next and MDL_PAGES_LOCKED, so the checks below prove
    // that MmInitializeMdl resets both. In the IoAllocateMdl case, mdl is replaced and storage
    // goes unused.
    MDL storage{};
    storage.Next = &storage;
    storage.MdlFlags = MDL_PAGES_LOCKED;
    PMDL mdl = &storage;
    if (allocated)
      mdl = IoAllocateMdl(c.address, c.length, FALSE, FALSE, nullptr);
    else
      MmInitializeMdl(mdl, c.address, c.length);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(mdl->Next, nullptr);
    EXPECT_EQ(mdl->MdlFlags, 0);
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), c.address);
    EXPECT_EQ(MmGetMdlByteCount(mdl), c.length);
    // ByteOffset holds the address's offset within its page.
    EXPECT_EQ(mdl->ByteOffset, reinterpret_cast<ULONG_PTR>(c.address) & (PAGE_SIZE - 1));
    NTSTATUS status = STATUS_SUCCESS;
    try {
      // A failed probe is reported as an NTSTATUS_EXCEPTION carrying the status, not as a return
      // value.
      MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
    } catch (const NTSTATUS_EXCEPTION &e) {
      status = e.Status;
    }
    EXPECT_EQ(status, c.locks ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION);
    if (c.locks) {
      auto *mapped = static_cast<char *>(
          MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority));
      // Mapping returns the user address itself and marks the MDL mapped. The mapping is undone
      // before the pages are unlocked.
      EXPECT_EQ(mapped, c.address);
      EXPECT_TRUE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
      mapped[0] = 1;
      MmUnmapLockedPages(mapped, mdl);
      MmUnlockPages(mdl);
    }
    if (allocated) IoFreeMdl(mdl);
  }
}

// The PASSIVE_LEVEL pool starts a thread when every worker is busy.
TEST_F(HostTest, WorkerPoolGrowsOnDemand) {
  DRIVER_OBJECT driver{};
  PDEVICE_OBJECT device;
  ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
  struct Shared {
    KEVENT release;
    std::atomic<int> done{0};
  } shared;
  KeInitializeEvent(&shared.release, NotificationEvent, FALSE);
  PIO_WORKITEM items[3];
  // Each item's routine blocks on release, so a third item can run only if the pool has grown to
  // three threads.
  for (PIO_WORKITEM &item : items) {
    item = IoAllocateWorkItem(device);
    IoQueueWorkItem(
        item,
        [](PDEVICE_OBJECT, PVOID context) {
          auto *s = static_cast<Shared *>(context);
          EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
          KeWaitForSingleObject(&s->release, Executive, KernelMode, FALSE, nullptr);
          ++s->done;
        },
        DelayedWorkQueue, &shared);
  }
  EXPECT_GE(host.WorkerThreads(), 3u);
  // Setting the notification event frees all three items at once, and WaitIdle returns once they
  // have finished.
  KeSetEvent(&shared.release, 0, FALSE);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_EQ(shared.done, 3);
  for (PIO_WORKITEM item : items) IoFreeWorkItem(item);
  IoDeleteDevice(device);
}

struct WorkerStartMode {
  const char *name;
  Kernel::ClockMode clock;
  Kernel::DpcMode dpc;
  friend void PrintTo(const WorkerStartMode &mode, std::ostream *out) { *out << mode.name; }
};

class WorkerStartTest : public HeldWorkerStartsFixture, public ::testing::WithParamInterface<WorkerStartMode> {
 protected:
  // The clock and DPC modes come from the parameter, so every mode runs the same test body.
  WorkerStartTest() : HeldWorkerStartsFixture(GetParam().clock, GetParam().dpc) {}
};

// Starting a thread takes the host milliseconds beside a build, and nothing
// in the kernel waits for it: the DPC that queued the work returns, another
// DPC runs, another thread takes the dispatcher lock. Each item queued while
// no worker is free still gets a thread of its own: here two that wait for
// each other.
TEST_P(WorkerStartTest, TheKernelGoesOnWhileAWorkerStarts) {
  DRIVER_OBJECT driver{};
  PDEVICE_OBJECT device;
  ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
  struct Shared {
    PIO_WORKITEM items[2];
    KEVENT bothRunning;
    std::atomic<int> running{0}, done{0};
    std::atomic<bool> queued{false}, otherRan{false};
  } shared;
  for (PIO_WORKITEM &item : shared.items) item = IoAllocateWorkItem(device);
  KeInitializeEvent(&shared.bothRunning, NotificationEvent, FALSE);
  KDPC queuing, other;
  KeInitializeDpc(
      &queuing,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto *s = static_cast<Shared *>(context);
        for (PIO_WORKITEM item : s->items)
          IoQueueWorkItem(
              item,
              [](PDEVICE_OBJECT, PVOID context) {
                auto *s = static_cast<Shared *>(context);
                if (++s->running == 2) KeSetEvent(&s->bothRunning, 0, FALSE);
                KeWaitForSingleObject(&s->bothRunning, Executive, KernelMode, FALSE, nullptr);
                ++s->done;
              },
              DelayedWorkQueue, s);
        s->queued = true;
      },
      &shared);
  KeInitializeDpc(
      &other, [](PKDPC, PVOID context, PVOID, PVOID) { static_cast<Shared *>(context)->otherRan = true; }, &shared);

  KeInsertQueueDpc(&queuing, nullptr, nullptr);
  // This waits for the first worker start to reach the gate, where it is held until gate.Open.
  EXPECT_TRUE(machine::WaitUntil([&] { return gate.Reached() == 1; }));
  EXPECT_TRUE(machine::WaitUntil([&] { return shared.queued.load(); })) << "the DPC waited for a worker's start";
  // On a thread of its own, so that a test that fails still ends.
  std::thread inserting([&] { KeInsertQueueDpc(&other, nullptr, nullptr); });
  EXPECT_TRUE(machine::WaitUntil([&] { return shared.otherRan.load(); }))
      << "another DPC or the dispatcher lock waited for a worker's start";
  gate.Open();
  inserting.join();
  EXPECT_TRUE(host.WaitIdle());
  EXPECT_EQ(shared.done, 2);
  // The two items wait for each other, so each needed a thread of its own, and no further thread
  // was started.
  EXPECT_EQ(host.WorkerThreads(), 2u);
  for (PIO_WORKITEM item : shared.items) IoFreeWorkItem(item);
  IoDeleteDevice(device);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WorkerStartTest,
    ::testing::Values(WorkerStartMode{"Stepped", Kernel::ClockMode::Stepped, Kernel::DpcMode::Deterministic},
                      WorkerStartMode{"AutoAdvance", Kernel::ClockMode::AutoAdvance, Kernel::DpcMode::Deterministic},
                      WorkerStartMode{"MultiCpu", Kernel::ClockMode::AutoAdvance, Kernel::DpcMode::MultiCpu}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostTest, WdmVersionAndTimerResolution) {
  struct Case {
    UCHAR major, minor;
    BOOLEAN available;
  } cases[] = {{1, 0x20, TRUE}, {6, 0, TRUE}, {6, 2, TRUE}, {6, 3, FALSE}, {10, 0, FALSE}};
  // Versions up to 6.2 are reported available, and 6.3 and 10.0 are not.
  for (const Case &c : cases)
    EXPECT_EQ(IoIsWdmVersionAvailable(c.major, c.minor), c.available) << int(c.major) << "." << int(c.minor);
  // A request for 10,000 units is granted as asked and counted. The FALSE call withdraws it, which
  // brings the count back to 0.
  EXPECT_EQ(ExSetTimerResolution(10'000, TRUE), 10'000u);
  EXPECT_EQ(host.TimerResolutionRequests(), 1);
  ExSetTimerResolution(0, FALSE);
  EXPECT_EQ(host.TimerResolutionRequests(), 0);
}

}  // namespace
