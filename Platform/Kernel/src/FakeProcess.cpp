/*
 * Stands in for a user-mode process that kernel code is driven from: it hands out shared memory
 * blocks, keeps numbered handles to events, and sends device I/O controls marked as coming from
 * user mode. One mutex, lock_, guards the region list, the handle map and the next handle number.
 * Each handle names a shared Event, so closing a handle does not free an event that a kernel
 * reference or a running wait still holds. MapUserRange accepts only ranges that lie wholly inside
 * a block returned by AllocateShared.
 */
#include <kernel/FakeProcess.h>

#include <atomic>
#include <condition_variable>

namespace Kernel {

// The event state a handle names; references and handles share it.
class FakeProcess::Event {
 public:
  Event(bool manualReset, bool state) : manualReset_(manualReset), state_(state) {}

  // Returns the state before the set as 0 or 1, so a caller can tell whether the event was already
  // signalled; every waiter is woken.
  LONG Set() {
    std::lock_guard guard(lock_);
    LONG previous = state_;
    state_ = true;
    changed_.notify_all();
    return previous;
  }
  void Clear() {
    std::lock_guard guard(lock_);
    state_ = false;
  }
  LONG Read() {
    std::lock_guard guard(lock_);
    return state_;
  }
  // The predicate form returns at once if the event is already set and ignores spurious wakeups.
  // For an auto-reset event the state is consumed under the same lock, so of several waiters woken
  // by one Set only the first to run sees true.
  bool Wait(std::chrono::milliseconds bound) {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, bound, [&] { return state_; })) return false;
    if (!manualReset_) state_ = false;
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool manualReset_;
  bool state_;
};

namespace {

// One kernel reference to an event: counted, freed at its last dereference.
class EventReference final : public UserObject {
 public:
  // The reference count starts at 1, for the reference ReferenceEvent hands out. Object points
  // back here so the published structure leads to this record.
  explicit EventReference(std::shared_ptr<FakeProcess::Event> event) : event_(std::move(event)) {
    reference_.Event.Header.Type = UserEventHeaderType;
    reference_.Object = this;
  }
  UserEventReference *Get() { return &reference_; }

  LONG Set() override;
  void Clear() override;
  LONG ReadState() override;
  void Reference() override { ++count_; }
  // The destructor is private, so the object can only be freed through the last Dereference.
  void Dereference() override {
    if (--count_ == 0) delete this;
  }

 private:
  ~EventReference() = default;

  UserEventReference reference_{};
  std::shared_ptr<FakeProcess::Event> event_;
  std::atomic<int> count_{1};
};

LONG EventReference::Set() { return event_->Set(); }
void EventReference::Clear() { event_->Clear(); }
LONG EventReference::ReadState() { return event_->Read(); }

}  // namespace

FakeProcess::FakeProcess(ULONG id, bool abi32Bit, bool declared32Bit)
    : id_(id), abi32Bit_(abi32Bit), declared32Bit_(declared32Bit) {}

FakeProcess::~FakeProcess() = default;

// The test avoids overflow: length <= size comes first so size - length cannot wrap, and begin +
// length is never formed. For a block at 0x1000 of 0x100 bytes, 0x10F0 with length 0x10 gives
// offset 0xF0 <= 0xF0 and is accepted; with length 0x11 it is refused. The same address comes back
// unchanged.
void *FakeProcess::MapUserRange(const void *address, size_t length) {
  auto begin = reinterpret_cast<uintptr_t>(address);
  std::lock_guard guard(lock_);
  for (auto &[memory, size] : regions_) {
    auto base = reinterpret_cast<uintptr_t>(memory.get());
    if (begin >= base && length <= size && begin - base <= size - length) return const_cast<void *>(address);
  }
  return nullptr;
}

void *FakeProcess::AllocateShared(size_t bytes) {
  std::lock_guard guard(lock_);
  // make_unique of an array value-initialises, so a new block starts zeroed; blocks stay alive
  // until the process object is destroyed.
  regions_.emplace_back(std::make_unique<unsigned char[]>(bytes), bytes);
  return regions_.back().first.get();
}

HANDLE FakeProcess::CreateEvent(bool manualReset, bool initialState, ACCESS_MASK) {
  std::lock_guard guard(lock_);
  // Handles step by 4 and are never reused after CloseHandle. The access mask is ignored.
  uintptr_t handle = nextHandle_;
  nextHandle_ += 4;
  handles_.emplace(handle, std::make_shared<Event>(manualReset, initialState));
  return reinterpret_cast<HANDLE>(handle);
}

// Returns a shared_ptr copy, so the event outlives a concurrent CloseHandle, and the lock is
// released before any wait, so a blocked WaitEvent does not stall other handle calls.
std::shared_ptr<FakeProcess::Event> FakeProcess::Find(HANDLE handle) {
  std::lock_guard guard(lock_);
  auto found = handles_.find(reinterpret_cast<uintptr_t>(handle));
  return found == handles_.end() ? nullptr : found->second;
}

// The new reference is owned by the caller and is freed by its last Dereference; an unknown handle
// yields STATUS_INVALID_HANDLE and leaves *reference untouched.
NTSTATUS FakeProcess::ReferenceEvent(HANDLE handle, ACCESS_MASK, UserEventReference **reference) {
  std::shared_ptr<Event> event = Find(handle);
  if (event == nullptr) return STATUS_INVALID_HANDLE;
  *reference = (new EventReference(std::move(event)))->Get();
  return STATUS_SUCCESS;
}

bool FakeProcess::IsEventSet(HANDLE handle) {
  std::shared_ptr<Event> event = Find(handle);
  return event != nullptr && event->Read();
}

bool FakeProcess::ResetEvent(HANDLE handle) {
  std::shared_ptr<Event> event = Find(handle);
  if (event != nullptr) event->Clear();
  return event != nullptr;
}

// Only the handle goes; references and waits already holding the event keep it alive.
bool FakeProcess::CloseHandle(HANDLE handle) {
  std::lock_guard guard(lock_);
  return handles_.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

bool FakeProcess::WaitEvent(HANDLE handle, std::chrono::milliseconds bound) {
  std::shared_ptr<Event> event = Find(handle);
  return event != nullptr && event->Wait(bound);
}

// Builds a synchronous IOCTL IRP and marks it UserMode, so drivers treat the buffers as user
// buffers. If the driver returns STATUS_PENDING, the call waits on done and takes the final status
// from the status block. Information is copied out whatever the status.
NTSTATUS FakeProcess::DeviceIoControl(PDEVICE_OBJECT device, ULONG code, void *input, ULONG inputLength, void *output,
                                      ULONG outputLength, ULONG_PTR *returned) {
  RequestorScope scope(this);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK ioStatus{};
  PIRP irp =
      IoBuildDeviceIoControlRequest(code, device, input, inputLength, output, outputLength, FALSE, &done, &ioStatus);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  irp->RequestorMode = UserMode;
  NTSTATUS status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus.Status;
  }
  if (returned != nullptr) *returned = ioStatus.Information;
  return status;
}

}  // namespace Kernel
