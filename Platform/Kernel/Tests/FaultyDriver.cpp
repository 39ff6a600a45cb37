/*
 * Routines that each commit one of the mistakes the kernel verifier watches for, so that tests can
 * check it reports them. RunDpc queues a stack DPC and blocks on an event the DPC sets. LongDpc
 * and PreemptedDpc queue a static KDPC and return at once, leaving the caller to wait for the
 * kernel to go idle. The two compute-bound DPCs measure the thread's own CPU time, not wall time,
 * against the verifier's long-DPC limit.
 */
#include "FaultyDriver.h"

#include <kernel/Verifier.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>

namespace FaultyDriver {

namespace {

KSPIN_LOCK lockA, lockB;

// The KDPC and the event live in this frame, so the routine must set the event passed as its
// context. The wait keeps both alive until then.
void RunDpc(PKDEFERRED_ROUTINE routine) {
  KDPC dpc;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  KeInitializeDpc(&dpc, routine, &done);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
}

void PagedRoutine() { PAGED_CODE(); }

std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

void WaitUnderSpinLock() {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&lock, &handle);
  LARGE_INTEGER timeout;
  // A negative value is relative and counted in 100 ns units, so -100,000 is a 10 ms wait made
  // while the queued spin lock is held.
  timeout.QuadPart = -10 * 10'000;
  KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
  KeReleaseInStackQueuedSpinLock(&handle);
}

void PagedWorkInDpc() {
  RunDpc([](PKDPC, PVOID done, PVOID, PVOID) {
    PagedRoutine();
    PVOID p = ExAllocatePoolWithTag(PagedPool, 64, BufferTag);
    ExFreePoolWithTag(p, BufferTag);
    KeSetEvent(static_cast<PKEVENT>(done), 0, FALSE);
  });
}

void InconsistentLockOrder() {
  // The two locks are file-scope statics, so both acquisition orders below use the same pair.
  KeInitializeSpinLock(&lockA);
  KeInitializeSpinLock(&lockB);
  KIRQL a, b;
  KeAcquireSpinLock(&lockA, &a);
  KeAcquireSpinLock(&lockB, &b);
  KeReleaseSpinLock(&lockB, b);
  KeReleaseSpinLock(&lockA, a);
  KeAcquireSpinLock(&lockB, &b);
  KeAcquireSpinLock(&lockA, &a);
  KeReleaseSpinLock(&lockA, a);
  KeReleaseSpinLock(&lockB, b);
}

void SpinningDpc(PKDPC, PVOID, PVOID, PVOID) {
  // Above every ordinary thread while it computes, where the host allows it.
  sched_param ordinary{}, raised{};
  int policy = SCHED_OTHER;
  pthread_getschedparam(pthread_self(), &policy, &ordinary);
  raised.sched_priority = sched_get_priority_min(SCHED_FIFO);
  // The thread is raised only from SCHED_OTHER and only if the host grants SCHED_FIFO. isRaised
  // records whether the saved policy must be restored afterwards.
  const bool isRaised = policy == SCHED_OTHER && pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
  // The deadline is in thread CPU time, so time spent switched out does not count. For a 100 ms
  // limit the loop computes for 150 ms.
  const auto end = ThreadCpuTime() + Kernel::Verifier::LongDpcLimit() * 3 / 2;
  while (ThreadCpuTime() < end) {
  }
  if (isRaised) pthread_setschedparam(pthread_self(), policy, &ordinary);
}

void LongDpc() {
  // The KDPC is static because the DPC runs after LongDpc has returned, when a stack object would
  // be gone.
  static KDPC dpc;
  KeInitializeDpc(&dpc, &SpinningDpc, nullptr);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
}

void PreemptedDpc(Preemption *preemption) {
  static KDPC dpc;
  KeInitializeDpc(
      &dpc,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto *preemption = static_cast<Preemption *>(context);
        cpu_set_t before, shared;
        pthread_getaffinity_np(pthread_self(), sizeof before, &before);
        CPU_ZERO(&shared);
        CPU_SET(preemption->cpu, &shared);
        // Pinning the thread to preemption->cpu makes the DPC share that CPU with the busy thread,
        // and sched_yield hands the CPU over between pieces.
        pthread_setaffinity_np(pthread_self(), sizeof shared, &shared);
        rusage start{}, end{};
        getrusage(RUSAGE_THREAD, &start);
        // Nine tenths of the limit of its own, in pieces, the CPU handed to
        // the other thread between them.
        constexpr int Pieces = 50;
        // Each piece is 0.9 × limit / 50, which is 1.8 ms for a 100 ms limit. The DPC's own CPU
        // time then totals 90% of the limit, however long it waits between pieces.
        const auto piece = Kernel::Verifier::LongDpcLimit() * 9 / 10 / Pieces;
        for (int i = 0; i < Pieces; ++i) {
          const auto until = ThreadCpuTime() + piece;
          while (ThreadCpuTime() < until) {
          }
          sched_yield();
        }
        getrusage(RUSAGE_THREAD, &end);
        // ru_nivcsw counts involuntary switches, and the difference over the run is added to the
        // caller's counter before the thread's original affinity is put back.
        preemption->switches += end.ru_nivcsw - start.ru_nivcsw;
        pthread_setaffinity_np(pthread_self(), sizeof before, &before);
      },
      preemption);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
}

void AvxWithoutSave() { KernelVerifierExtendedStateUse(XSTATE_MASK_AVX); }

void RestoreOutOfOrder() {
  XSTATE_SAVE outer, inner;
  KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &outer);
  KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &inner);
  // The outer save is restored while the inner one is still saved, then the inner one, then the
  // outer one a second time.
  KeRestoreExtendedProcessorState(&outer);
  KeRestoreExtendedProcessorState(&inner);
  KeRestoreExtendedProcessorState(&outer);
}

void DpcKeepsExtendedState() {
  RunDpc([](PKDPC, PVOID done, PVOID, PVOID) {
    static XSTATE_SAVE save;
    KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &save);
    KeSetEvent(static_cast<PKEVENT>(done), 0, FALSE);
  });
}

NTSTATUS Initialize(PVOID *context, PVOID *buffer) {
  *context = ExAllocatePoolWithTag(NonPagedPool, 128, ContextTag);
  if (*context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  *buffer = ExAllocatePoolWithTag(NonPagedPool, 4096, BufferTag);
  // When this second allocation fails, the function returns with the first allocation still held
  // in *context.
  if (*buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  return STATUS_SUCCESS;
}

void Unload(PVOID, PVOID buffer) {
  if (buffer != nullptr) ExFreePoolWithTag(buffer, BufferTag);
}

void RemoveWithRequestOutstanding(PDRIVER_OBJECT driver, PDEVICE_OBJECT lower) {
  PDEVICE_OBJECT self;
  IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &self);
  IoAttachDeviceToDeviceStack(self, lower);
  // The IRP has only the lower device's stack size. Its completion routine frees it and stops
  // completion with STATUS_MORE_PROCESSING_REQUIRED. The device is detached and deleted as soon as
  // IoCallDriver returns.
  PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP done, PVOID) -> NTSTATUS {
        IoFreeIrp(done);
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      nullptr, TRUE, TRUE, TRUE);
  IoCallDriver(lower, irp);
  IoDetachDevice(lower);
  IoDeleteDevice(self);
}

}  // namespace FaultyDriver
