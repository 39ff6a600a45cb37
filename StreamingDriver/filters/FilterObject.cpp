/*
 * Allocates a filter's context in nonpaged pool and ties its lifetime to the filter's object bag,
 * whose free routine runs the destructor and returns the pool. Capture and render pins sit in two
 * singly linked node lists. Nodes are pushed at the head and unlinked while the queued spin lock
 * is held. Node allocation and freeing happen outside the lock.
 */
#include "FilterObject.h"

#include <initializer_list>
#include <new>

#include "PoolTags.h"
#include "QueuedSpinLock.h"

namespace {

// The object was built with placement new, so the destructor is called explicitly before the pool
// is returned.
void FreeObject(PVOID object) {
  static_cast<FilterObject *>(object)->~FilterObject();
  ExFreePoolWithTag(object, StreamingObjectTag);
}

}  // namespace

FilterObject::FilterObject(PKSFILTER filter) : filter_(filter) { KeInitializeSpinLock(&lock_); }

NTSTATUS FilterObject::Attach(PKSFILTER filter) {
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterObject), StreamingObjectTag);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto *object = new (memory) FilterObject(filter);
  // Changes to the bag are made while the filter's control mutex is held.
  KsFilterAcquireControl(filter);
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, object, &FreeObject);
  KsFilterReleaseControl(filter);
  // If the bag add fails, the object is freed here and the filter's Context stays unchanged.
  if (!NT_SUCCESS(status)) {
    FreeObject(object);
    return status;
  }
  filter->Context = object;
  return STATUS_SUCCESS;
}

// Frees only the list nodes, not the pins they point to, and takes no lock.
FilterObject::~FilterObject() {
  for (Node *head : {capturePins_, renderPins_})
    while (head != nullptr) {
      Node *next = head->next;
      ExFreePoolWithTag(head, StreamingObjectTag);
      head = next;
    }
}

void FilterObject::Add(Node *&head, ListedPin *pin) {
  // The node is allocated before the lock is taken, so only the two pointer writes run under it.
  auto *node = static_cast<Node *>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Node), StreamingObjectTag));
  if (node == nullptr) return;
  node->pin = pin;
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  node->next = head;
  head = node;
}

void FilterObject::Remove(Node *&head, ListedPin *pin) {
  Node *found = nullptr;
  {
    QueuedSpinLockScope scope(lock_, LockLevel::Raise);
    // Walking the links by address lets a head node and an inner node be unlinked the same way.
    // Only the first match goes, and an unlisted pin leaves the list as it was.
    for (Node **link = &head; *link != nullptr; link = &(*link)->next)
      if ((*link)->pin == pin) {
        found = *link;
        *link = found->next;
        break;
      }
  }
  if (found != nullptr) ExFreePoolWithTag(found, StreamingObjectTag);
}

// Capture pins are asked before render pins, and the walk stops at the first pin that answers
// true.
bool FilterObject::AnyPin(bool (ListedPin::*ask)()) {
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  for (Node *head : {capturePins_, renderPins_})
    for (Node *node = head; node != nullptr; node = node->next)
      if ((node->pin->*ask)()) return true;
  return false;
}
