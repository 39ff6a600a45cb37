// A requestor process for driver tests: its own handles, shared regions,
// bitness and open device files, all inside the test process. What it sends
// a driver is what the machine daemon sends for a program: creates, device
// controls, cleanups and closes on a FILE_OBJECT, from a PASSIVE_LEVEL
// thread in the process's context.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kernel/Requestor.h>

namespace Kernel {

class FakeProcess : public Requestor {
 public:
  FakeProcess(ULONG id, bool abi32Bit, bool declared32Bit);
  // Exit().
  ~FakeProcess() override;

  ULONG ProcessId() const override { return id_; }
  bool IsAbi32Bit() const override { return abi32Bit_; }
  bool IsDeclared32Bit() const override { return declared32Bit_; }
  void *MapUserRange(const void *address, size_t length) override;
  NTSTATUS ReferenceEvent(HANDLE handle, ACCESS_MASK access, UserEventReference **reference) override;

  // Memory the kernel may lock and map, like VirtualAlloc's shared heap; for
  // a 32-bit process it lies below 4 GiB, so that 32-bit pointers name it.
  void *AllocateShared(size_t bytes);
  // An unnamed event; the handle is a small multiple of 4, granted `granted`
  // (a kernel reference asking for more is denied).
  HANDLE CreateEvent(bool manualReset, bool initialState, ACCESS_MASK granted = 0x1F0003);
  bool IsEventSet(HANDLE handle);
  bool ResetEvent(HANDLE handle);
  // Closes an event or a file handle (a file: cleanup, then close).
  bool CloseHandle(HANDLE handle);
  // Waits (wall clock) for the event; consumes an auto-reset event.
  bool WaitEvent(HANDLE handle, std::chrono::milliseconds bound);

  // Opens an enabled device interface by path, in any letter case, as
  // CreateFileW does: IRP_MJ_CREATE goes to the top of the interface
  // device's stack with a FILE_OBJECT whose FileName is "\" and the
  // reference string. Null when no interface has the path
  // (STATUS_OBJECT_NAME_NOT_FOUND) or the driver refused.
  HANDLE OpenFile(const std::u16string &path, NTSTATUS *status = nullptr);
  // A create relative to an open file, as KsCreatePin sends one: the
  // FILE_OBJECT's RelatedFileObject is the file's and its FileName is `name`
  // followed by `bytes` (a KSPIN_CONNECT and its data format). The related
  // file stays open while this one is. Null when the driver refused.
  HANDLE OpenRelated(HANDLE file, const std::u16string &name, const void *bytes, ULONG length,
                     NTSTATUS *status = nullptr);

  // A device control on an open file, sent from a kernel worker thread in
  // this process's context. It may stay pending until the driver completes
  // it; Cancel asks the driver to cancel it (IoCancelIrp).
  class IoRequest {
   public:
    bool Wait(std::chrono::milliseconds bound);
    bool Done();
    NTSTATUS Status();
    ULONG_PTR Information();
    void Cancel();

   private:
    friend class FakeProcess;
    struct State;
    std::shared_ptr<State> state_;
  };
  IoRequest StartIoControl(HANDLE file, ULONG code, void *input, ULONG inputLength, void *output,
                           ULONG outputLength);
  // StartIoControl, then waits for the completion (bounded at 10 s; a
  // request still out then is STATUS_TIMEOUT).
  NTSTATUS IoControl(HANDLE file, ULONG code, void *input, ULONG inputLength, void *output, ULONG outputLength,
                     ULONG_PTR *returned);

  // Sends a device I/O control request as this process (user mode) with no
  // file object, and waits for its completion with a kernel wait.
  NTSTATUS DeviceIoControl(PDEVICE_OBJECT device, ULONG code, void *input, ULONG inputLength, void *output,
                           ULONG outputLength, ULONG_PTR *returned);

  // The process dies: its requests are cancelled and waited for, then every
  // file is cleaned up and closed, the newest first (a pin before its
  // filter), and every handle goes. Idempotent.
  void Exit();

  class Event;

 private:
  struct File;
  std::shared_ptr<Event> Find(HANDLE handle);
  std::shared_ptr<File> FindFile(HANDLE handle);
  HANDLE NewHandle();
  HANDLE SendCreate(const std::shared_ptr<File> &file, NTSTATUS *status);
  void CloseFile(const std::shared_ptr<File> &file);

  ULONG id_;
  bool abi32Bit_;
  bool declared32Bit_;
  std::mutex lock_;
  struct Region;
  std::vector<std::unique_ptr<Region>> regions_;
  std::map<uintptr_t, std::shared_ptr<Event>> handles_;
  // The access each event handle was granted; a reference asking for more
  // is denied.
  std::map<uintptr_t, ACCESS_MASK> granted_;
  std::map<uintptr_t, std::shared_ptr<File>> files_;
  uintptr_t nextHandle_ = 4;
};

}  // namespace Kernel
