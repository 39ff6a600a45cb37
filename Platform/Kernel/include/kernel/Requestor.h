// A user process as the kernel sees it when it serves that process's request:
// its bitness, the memory it shares with the kernel, and its handles. The
// machine daemon implements it for real processes; the in-process host for
// fake ones.
#pragma once

#include <cstddef>

#include <wdm.h>

namespace Kernel {

// A user-side dispatcher object that a driver referenced through a handle.
class UserObject {
 public:
  virtual LONG Set() = 0;
  virtual void Clear() = 0;
  virtual LONG ReadState() = 0;
  virtual void Reference() = 0;
  virtual void Dereference() = 0;

 protected:
  ~UserObject() = default;
};

// What ObReferenceObjectByHandle hands the driver for a user event: shaped
// like a KEVENT so that KeSetEvent and KeClearEvent take it, and marked by its
// header type so that they forward to the user object.
constexpr UCHAR UserEventHeaderType = 0x7E;
struct UserEventReference {
  KEVENT Event;
  UserObject *Object;
};

class Requestor {
 public:
  virtual ~Requestor() = default;
  virtual ULONG ProcessId() const = 0;
  // The bitness the program was built for, which IoIs32bitProcess reports.
  virtual bool IsAbi32Bit() const = 0;
  // The bitness the program declares (registry view, WOW64 answers).
  virtual bool IsDeclared32Bit() const = 0;
  // The kernel's address for [address, address + length) when that range lies
  // in memory the process shares with the kernel; null otherwise.
  virtual void *MapUserRange(const void *address, size_t length) = 0;
  // A range MapUserRange mapped for a lock is unlocked (MmUnlockPages).
  virtual void UnmapUserRange(const void *, size_t) {}
  // Resolves an event handle of this process; the reference holds one count
  // on the object until ObDereferenceObject.
  virtual NTSTATUS ReferenceEvent(HANDLE handle, ACCESS_MASK access, UserEventReference **reference) = 0;
};

// The requestor whose request the current thread serves (null: the system).
Requestor *CurrentRequestor();

// Runs the calling thread in a requestor's context for its lifetime.
class RequestorScope {
 public:
  explicit RequestorScope(Requestor *requestor);
  ~RequestorScope();
  RequestorScope(const RequestorScope &) = delete;
  RequestorScope &operator=(const RequestorScope &) = delete;

 private:
  Requestor *previous_;
};

}  // namespace Kernel
