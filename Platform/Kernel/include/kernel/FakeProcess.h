// A requestor process for driver tests: its own handles, shared regions and
// bitness, all inside the test process.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <kernel/Requestor.h>

namespace Kernel {

class FakeProcess : public Requestor {
 public:
  FakeProcess(ULONG id, bool abi32Bit, bool declared32Bit);
  ~FakeProcess() override;

  ULONG ProcessId() const override { return id_; }
  bool IsAbi32Bit() const override { return abi32Bit_; }
  bool IsDeclared32Bit() const override { return declared32Bit_; }
  void *MapUserRange(const void *address, size_t length) override;
  NTSTATUS ReferenceEvent(HANDLE handle, ACCESS_MASK access, UserEventReference **reference) override;

  // Memory the kernel may lock and map, like VirtualAlloc's shared heap.
  void *AllocateShared(size_t bytes);
  // An unnamed event; the handle is a small multiple of 4.
  HANDLE CreateEvent(bool manualReset, bool initialState, ACCESS_MASK granted = 0x1F0003);
  bool IsEventSet(HANDLE handle);
  bool ResetEvent(HANDLE handle);
  bool CloseHandle(HANDLE handle);
  // Waits (wall clock) for the event; consumes an auto-reset event.
  bool WaitEvent(HANDLE handle, std::chrono::milliseconds bound);

  // Sends a device I/O control request as this process (user mode) and waits
  // for its completion with a kernel wait.
  NTSTATUS DeviceIoControl(PDEVICE_OBJECT device, ULONG code, void *input, ULONG inputLength, void *output,
                           ULONG outputLength, ULONG_PTR *returned);

  class Event;

 private:
  std::shared_ptr<Event> Find(HANDLE handle);

  ULONG id_;
  bool abi32Bit_;
  bool declared32Bit_;
  std::mutex lock_;
  std::vector<std::pair<std::unique_ptr<unsigned char[]>, size_t>> regions_;
  std::map<uintptr_t, std::shared_ptr<Event>> handles_;
  uintptr_t nextHandle_ = 4;
};

}  // namespace Kernel
