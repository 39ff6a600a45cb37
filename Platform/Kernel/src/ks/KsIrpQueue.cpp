// Cancelable IRP queues. The queue's spin lock guards the list; the IRP's
// cancel routine settles who completes it: whoever takes the routine back
// with IoSetCancelRoutine (a remover, a cleanup) owns the IRP, and an IRP
// whose routine is already gone belongs to the cancel routine, which unlinks
// it under the queue's lock and completes it. Lock order: the cancel spin
// lock, then a queue's lock (never the other way).
#include "KsObjects.h"

namespace Kernel::Ks {

namespace {

PIRP IrpOf(PLIST_ENTRY entry) { return CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry); }

void CompleteCancelled(PIRP irp) {
  irp->IoStatus.Status = STATUS_CANCELLED;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// The filter remembers each queue its requests went to, once.
void RememberQueue(PIRP irp, PLIST_ENTRY head, PKSPIN_LOCK lock) {
  FilterRecord *filter = FilterOf(static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject));
  if (filter == nullptr) return;
  KIRQL irql;
  KeAcquireSpinLock(&filter->queueLock, &irql);
  bool known = false;
  for (const auto &queue : filter->queues) known = known || queue.first == head;
  if (!known) filter->queues.emplace_back(head, lock);
  KeReleaseSpinLock(&filter->queueLock, irql);
}

}  // namespace

void CancelQueuedRequests(FilterRecord &filter, PFILE_OBJECT file) {
  std::vector<std::pair<PLIST_ENTRY, PKSPIN_LOCK>> queues;
  {
    KIRQL irql;
    KeAcquireSpinLock(&filter.queueLock, &irql);
    queues = filter.queues;
    KeReleaseSpinLock(&filter.queueLock, irql);
  }
  for (const auto &[head, lock] : queues) {
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    for (PLIST_ENTRY entry = head->Flink; entry != head;) {
      PIRP irp = IrpOf(entry);
      entry = entry->Flink;
      if (IoGetCurrentIrpStackLocation(irp)->FileObject != file) continue;
      if (IoSetCancelRoutine(irp, nullptr) == nullptr) continue;  // its cancel routine has it
      RemoveEntryList(&irp->Tail.Overlay.ListEntry);
      InsertTailList(&taken, &irp->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(lock, irql);
    while (!IsListEmpty(&taken)) CompleteCancelled(IrpOf(RemoveHeadList(&taken)));
  }
}

}  // namespace Kernel::Ks

using Kernel::Ks::IrpOf;

extern "C" void KsAddIrpToCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, PIRP irp,
                                          KSLIST_ENTRY_LOCATION location, PDRIVER_CANCEL cancel) {
  if (cancel == nullptr) cancel = &KsCancelRoutine;
  Kernel::Ks::RememberQueue(irp, queueHead, spinLock);
  KIRQL irql;
  KeAcquireSpinLock(spinLock, &irql);
  KSQUEUE_SPINLOCK_IRP_STORAGE(irp) = spinLock;
  if (location == KsListEntryHead)
    InsertHeadList(queueHead, &irp->Tail.Overlay.ListEntry);
  else
    InsertTailList(queueHead, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, cancel);
  // Cancelled before its routine was armed: IoCancelIrp found none, so the
  // routine runs now, as IoCancelIrp would have run it.
  bool cancelNow = ReadBooleanAcquire(&irp->Cancel) && IoSetCancelRoutine(irp, nullptr) != nullptr;
  KeReleaseSpinLock(spinLock, irql);
  if (!cancelNow) return;
  IoAcquireCancelSpinLock(&irp->CancelIrql);
  cancel(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
}

extern "C" PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock,
                                               KSLIST_ENTRY_LOCATION location, KSIRP_REMOVAL_OPERATION operation) {
  bool single = operation == KsAcquireOnlySingleItem || operation == KsAcquireAndRemoveOnlySingleItem;
  KIRQL irql;
  KeAcquireSpinLock(spinLock, &irql);
  PIRP found = nullptr;
  for (PLIST_ENTRY entry = location == KsListEntryHead ? queueHead->Flink : queueHead->Blink; entry != queueHead;
       entry = location == KsListEntryHead ? entry->Flink : entry->Blink) {
    PIRP irp = IrpOf(entry);
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) {
      RemoveEntryList(entry);
      found = irp;
      break;
    }
    if (single) break;
  }
  KeReleaseSpinLock(spinLock, irql);
  return found;
}

extern "C" void KsCancelRoutine(PDEVICE_OBJECT, PIRP irp) {
  PKSPIN_LOCK lock = KSQUEUE_SPINLOCK_IRP_STORAGE(irp);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(lock, irql);
  Kernel::Ks::CompleteCancelled(irp);
}

extern "C" void KsCompletePendingRequest(PIRP irp) { IoCompleteRequest(irp, IO_NO_INCREMENT); }
