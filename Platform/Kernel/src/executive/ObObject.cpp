// Object references by handle go to the requestor whose request the thread
// serves; only event objects are known.
#include "Runtime.h"

using namespace Kernel;

// Only the address of this object matters: ObReferenceObjectByHandle compares it through
// ExEventObjectType.
struct _OBJECT_TYPE {
  const char *name;
};

namespace {
_OBJECT_TYPE eventType{"Event"};
POBJECT_TYPE eventTypePointer = &eventType;
// Per thread, so each thread sees only the requestor of the innermost scope it opened.
thread_local Requestor *currentRequestor = nullptr;

// Only user event references carry a UserObject. Any other header yields null, so the reference
// and dereference calls below do nothing for kernel objects.
UserObject *UserObjectOf(PVOID object) {
  auto *header = static_cast<DISPATCHER_HEADER *>(object);
  return header->Type == UserEventHeaderType ? reinterpret_cast<UserEventReference *>(object)->Object : nullptr;
}
}  // namespace

POBJECT_TYPE *ExEventObjectType = &eventTypePointer;

namespace Kernel {

Requestor *CurrentRequestor() { return currentRequestor; }

// Scopes nest: the destructor restores the requestor that was current when the scope opened, which
// is not necessarily null.
RequestorScope::RequestorScope(Requestor *requestor) : previous_(currentRequestor) { currentRequestor = requestor; }

RequestorScope::~RequestorScope() { currentRequestor = previous_; }

}  // namespace Kernel

extern "C" {

// Clears *object first, so every failure leaves it null. On success the caller gets the
// reference's embedded event, and ObfDereferenceObject later finds the user object again from its
// header.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE, PVOID *object,
                                   POBJECT_HANDLE_INFORMATION) {
  *object = nullptr;
  if (type != *ExEventObjectType) {
    Runtime::Trace("ObReferenceObjectByHandle for a type other than events: not implemented");
    return STATUS_NOT_IMPLEMENTED;
  }
  Requestor *requestor = CurrentRequestor();
  if (requestor == nullptr) {
    Runtime::Trace("ObReferenceObjectByHandle on a kernel handle: not implemented");
    return STATUS_INVALID_HANDLE;
  }
  UserEventReference *reference = nullptr;
  NTSTATUS status = requestor->ReferenceEvent(handle, access, &reference);
  if (NT_SUCCESS(status)) *object = &reference->Event;
  return status;
}

void ObfReferenceObject(PVOID object) {
  if (UserObject *user = UserObjectOf(object)) user->Reference();
}

void ObfDereferenceObject(PVOID object) {
  if (UserObject *user = UserObjectOf(object)) user->Dereference();
}

}  // extern "C"
