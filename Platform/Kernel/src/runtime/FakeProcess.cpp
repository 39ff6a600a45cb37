// The in-process requestor: event handles, shared memory, and device files
// served as the machine daemon serves a program's, but on the calling
// thread: a dispatch routine runs where the test called, a pending request
// completes wherever the driver completes it.
#include <kernel/FakeProcess.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>

#include <sys/mman.h>

#include <kernel/DeviceInterfaces.h>
#include <kernel/FileRequest.h>

namespace Kernel {

// The event state a handle names; references and handles share it.
class FakeProcess::Event {
 public:
  Event(bool manualReset, bool state) : manualReset_(manualReset), state_(state) {}

  // Returns the state as it was before. Waking every waiter lets each re-check; for an auto-reset
  // event, only the first to retake the lock finds it set.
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
  bool Wait(std::chrono::milliseconds bound) {
    std::unique_lock guard(lock_);
    // With a predicate, wait_for returns false only when the bound passes with the state still
    // clear; a spurious wake-up just checks again.
    if (!changed_.wait_for(guard, bound, [&] { return state_; })) return false;
    // An auto-reset event is consumed by the one wait that sees it set; a manual-reset event stays
    // set for every waiter until Clear.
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
  // Holding the shared Event keeps the event alive after its handle is closed. The count starts at
  // 1, owned by whoever receives the reference.
  explicit EventReference(std::shared_ptr<FakeProcess::Event> event) : event_(std::move(event)) {
    // The type tag and the back-pointer let kernel code that holds only the UserEventReference
    // reach this object's Set, Clear and ReadState.
    reference_.Event.Header.Type = UserEventHeaderType;
    reference_.Object = this;
  }
  UserEventReference *Get() { return &reference_; }

  LONG Set() override;
  void Clear() override;
  LONG ReadState() override;
  void Reference() override { ++count_; }
  // The destructor is private, so the last Dereference is the only way the object ends.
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

// Waits with a kernel wait, so that an auto-advancing clock moves on while
// the test thread waits; bounded in kernel time.
bool KernelWait(PKEVENT event, std::chrono::milliseconds bound) {
  LARGE_INTEGER timeout;
  // A negative QuadPart is a relative time-out in 100 ns units, 10,000 per millisecond, so the 10
  // s request bound becomes -100,000,000.
  timeout.QuadPart = -static_cast<LONGLONG>(bound.count()) * 10'000;
  return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

// How long IoControl and CloseFile each wait for a request, measured in kernel time.
constexpr std::chrono::milliseconds kRequestBound{10'000};

}  // namespace

struct FakeProcess::Region {
  void *base;
  size_t size;
  ~Region() { munmap(base, size); }
};

struct FakeProcess::File {
  FILE_OBJECT fileObject{};
  std::u16string fileName;
  std::shared_ptr<File> related;  // kept open while this file is
  USHORT nameBytes = 0;           // the name's exact length when not whole characters
  PDEVICE_OBJECT device = nullptr;  // the top of the interface device's stack
  std::mutex lock;
  // The requests sent on the file, finished ones dropped whenever the list
  // reaches pruneAt; then pruneAt doubles what is left, so a file with many
  // requests out (a streaming pin's queued frames) pays for the sweep once
  // per that many requests rather than on each one.
  std::vector<std::shared_ptr<IoRequest::State>> requests;
  size_t pruneAt = 16;
};

// One device control: the IRP's completion reaches it through a KEVENT-shaped
// user object (as the daemon's does), so the request outlives whoever waits.
struct FakeProcess::IoRequest::State final : public UserObject {
  // The IRP's user event points at reference, so the completion that signals it calls Set on this
  // state; done is the KEVENT that Wait blocks on.
  State() {
    reference.Event.Header.Type = UserEventHeaderType;
    reference.Object = this;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
  }
  LONG Set() override {
    // Moving self out drops the state's hold on itself when Set returns; from then on, only an
    // IoRequest or the file's list keeps it alive.
    std::shared_ptr<State> keep = std::move(self);
    {
      std::lock_guard guard(lock);
      finished = true;
    }
    // finished is set under the lock before done is signalled, so Done() is already true when a
    // waiter wakes.
    KeSetEvent(&done, IO_NO_INCREMENT, FALSE);
    return 0;
  }
  // An I/O completion needs only Set; the shared_ptrs do the counting, so these methods do
  // nothing.
  void Clear() override {}
  LONG ReadState() override { return 0; }
  void Reference() override {}
  void Dereference() override {}

  UserEventReference reference{};
  IO_STATUS_BLOCK status{};
  KEVENT done;
  // Orders a cancel against the completion that frees the IRP.
  std::recursive_mutex lock;
  PIRP irp = nullptr;
  bool finished = false;
  bool cancelRequested = false;
  std::shared_ptr<State> self;  // until completion
};

// A request that has no state never completes. A finished one returns at once, without a kernel
// wait.
bool FakeProcess::IoRequest::Wait(std::chrono::milliseconds bound) {
  return state_ != nullptr && (Done() || KernelWait(&state_->done, bound));
}

bool FakeProcess::IoRequest::Done() {
  std::lock_guard guard(state_->lock);
  return state_->finished;
}

// Until Set marks the request finished, it reads as pending and carries no information.
NTSTATUS FakeProcess::IoRequest::Status() { return Done() ? state_->status.Status : STATUS_PENDING; }

ULONG_PTR FakeProcess::IoRequest::Information() { return Done() ? state_->status.Information : 0; }

// The lock orders this call against the completion routine, which clears irp before the IRP is
// freed. While irp is null, only a flag is set.
void FakeProcess::IoRequest::Cancel() {
  std::lock_guard guard(state_->lock);
  if (state_->irp != nullptr)
    IoCancelIrp(state_->irp);
  else
    state_->cancelRequested = true;
}

FakeProcess::FakeProcess(ULONG id, bool abi32Bit, bool declared32Bit)
    : id_(id), abi32Bit_(abi32Bit), declared32Bit_(declared32Bit) {}

FakeProcess::~FakeProcess() { Exit(); }

void *FakeProcess::MapUserRange(const void *address, size_t length) {
  auto begin = reinterpret_cast<uintptr_t>(address);
  std::lock_guard guard(lock_);
  for (auto &region : regions_) {
    auto base = reinterpret_cast<uintptr_t>(region->base);
    // The test is written as subtractions so that begin + length never overflows, and the whole
    // range must lie inside one region. With base 0x1000 and size 0x100, begin 0x10f0 passes with
    // length 0x10 and fails with length 0x11.
    if (begin >= base && length <= region->size && begin - base <= region->size - length)
      return const_cast<void *>(address);
  }
  return nullptr;
}

void *FakeProcess::AllocateShared(size_t bytes) {
  // MAP_32BIT places the mapping in the low 2 GiB.
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (abi32Bit_ ? MAP_32BIT : 0);
  void *base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  // A failed mapping is not recorded. A successful one joins regions_, and MapUserRange then
  // accepts addresses inside it.
  if (base == MAP_FAILED) return nullptr;
  std::lock_guard guard(lock_);
  regions_.push_back(std::unique_ptr<Region>(new Region{base, bytes}));
  return base;
}

// Called with lock_ held. Events and files draw from the same counter in steps of 4, so one handle
// value never names both.
HANDLE FakeProcess::NewHandle() {
  uintptr_t handle = nextHandle_;
  nextHandle_ += 4;
  return reinterpret_cast<HANDLE>(handle);
}

HANDLE FakeProcess::CreateEvent(bool manualReset, bool initialState, ACCESS_MASK granted) {
  std::lock_guard guard(lock_);
  HANDLE handle = NewHandle();
  handles_.emplace(reinterpret_cast<uintptr_t>(handle), std::make_shared<Event>(manualReset, initialState));
  // This mask is what ReferenceEvent checks the requested access against.
  granted_[reinterpret_cast<uintptr_t>(handle)] = granted;
  return handle;
}

std::shared_ptr<FakeProcess::Event> FakeProcess::Find(HANDLE handle) {
  std::lock_guard guard(lock_);
  auto found = handles_.find(reinterpret_cast<uintptr_t>(handle));
  return found == handles_.end() ? nullptr : found->second;
}

std::shared_ptr<FakeProcess::File> FakeProcess::FindFile(HANDLE handle) {
  std::lock_guard guard(lock_);
  auto found = files_.find(reinterpret_cast<uintptr_t>(handle));
  return found == files_.end() ? nullptr : found->second;
}

NTSTATUS FakeProcess::ReferenceEvent(HANDLE handle, ACCESS_MASK access, UserEventReference **reference) {
  std::shared_ptr<Event> event = Find(handle);
  if (event == nullptr) return STATUS_INVALID_HANDLE;
  {
    std::lock_guard guard(lock_);
    // Any requested bit missing from the granted mask refuses the reference. For example, granted
    // 0x1 and asked 0x3 gives 0x3 & ~0x1 = 0x2, so access is denied.
    if ((access & ~granted_[reinterpret_cast<uintptr_t>(handle)]) != 0) return STATUS_ACCESS_DENIED;
  }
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

bool FakeProcess::CloseHandle(HANDLE handle) {
  std::shared_ptr<File> file;
  {
    std::lock_guard guard(lock_);
    auto key = reinterpret_cast<uintptr_t>(handle);
    granted_.erase(key);
    // An event handle closes at once. A file also needs the cancel, cleanup and close sequence,
    // which runs after lock_ is released because it calls into the driver.
    if (handles_.erase(key) != 0) return true;
    auto found = files_.find(key);
    if (found == files_.end()) return false;
    file = std::move(found->second);
    files_.erase(found);
  }
  CloseFile(file);
  return true;
}

bool FakeProcess::WaitEvent(HANDLE handle, std::chrono::milliseconds bound) {
  std::shared_ptr<Event> event = Find(handle);
  return event != nullptr && event->Wait(bound);
}

HANDLE FakeProcess::OpenFile(const std::u16string &path, NTSTATUS *status) {
  NTSTATUS ignored;
  if (status == nullptr) status = &ignored;
  DeviceInterface found;
  if (!FindDeviceInterface(path, found)) {
    *status = STATUS_OBJECT_NAME_NOT_FOUND;
    return nullptr;
  }
  auto file = std::make_shared<File>();
  file->device = IoGetAttachedDevice(found.device);
  // The interface's reference string becomes the file name with a leading backslash; when there is
  // no reference string, the name is empty.
  file->fileName = found.reference.empty() ? u"" : u"\\" + found.reference;
  file->fileObject.DeviceObject = found.device;
  return SendCreate(file, status);
}

HANDLE FakeProcess::SendCreate(const std::shared_ptr<File> &file, NTSTATUS *status) {
  FILE_OBJECT &fileObject = file->fileObject;
  fileObject.Type = 5;
  fileObject.Size = sizeof(FILE_OBJECT);
  // When nameBytes is set, it overrides the length, so an odd byte count from OpenRelated reaches
  // the driver exactly; otherwise the length is the whole string in UTF-16 bytes.
  auto bytes = file->nameBytes != 0 ? file->nameBytes : static_cast<USHORT>(file->fileName.size() * sizeof(WCHAR));
  fileObject.FileName = {bytes, bytes, file->fileName.data()};
  fileObject.Flags = FO_SYNCHRONOUS_IO;
  fileObject.ReadAccess = fileObject.WriteAccess = TRUE;
  RequestorScope scope(this);
  *status = SendFileRequest(file->device, &file->fileObject, IRP_MJ_CREATE);
  // A failed create gets no handle, and the File goes away with its last shared_ptr.
  if (!NT_SUCCESS(*status)) return nullptr;
  std::lock_guard guard(lock_);
  HANDLE handle = NewHandle();
  files_.emplace(reinterpret_cast<uintptr_t>(handle), file);
  return handle;
}

HANDLE FakeProcess::OpenRelated(HANDLE handle, const std::u16string &name, const void *bytes, ULONG length,
                                NTSTATUS *status) {
  NTSTATUS ignored;
  if (status == nullptr) status = &ignored;
  std::shared_ptr<File> related = FindFile(handle);
  if (related == nullptr) {
    *status = STATUS_INVALID_HANDLE;
    return nullptr;
  }
  auto file = std::make_shared<File>();
  file->related = related;
  file->device = related->device;
  file->fileName = name;
  // Room is rounded up to whole characters: 5 extra bytes need 3 characters, and the sixth byte
  // keeps the zero that resize wrote.
  file->fileName.resize(name.size() + (length + 1) / 2);
  std::memcpy(file->fileName.data() + name.size(), bytes, length);
  file->fileObject.DeviceObject = related->fileObject.DeviceObject;
  file->fileObject.RelatedFileObject = &related->fileObject;
  // For example, a name of 2 characters followed by 5 bytes gives 9.
  file->nameBytes = static_cast<USHORT>(name.size() * sizeof(WCHAR) + length);
  return SendCreate(file, status);
}

FakeProcess::IoRequest FakeProcess::StartIoControl(HANDLE handle, ULONG code, void *input, ULONG inputLength,
                                                   void *output, ULONG outputLength) {
  IoRequest request;
  auto state = std::make_shared<IoRequest::State>();
  request.state_ = state;
  std::shared_ptr<File> file = FindFile(handle);
  if (file == nullptr) {
    state->status.Status = STATUS_INVALID_HANDLE;
    state->Set();
    return request;
  }
  RequestorScope scope(this);
  PIRP irp = IoBuildDeviceIoControlRequest(code, file->device, input, inputLength, output, outputLength, FALSE,
                                           &state->reference.Event, &state->status);
  if (irp == nullptr) {
    state->status.Status = STATUS_INSUFFICIENT_RESOURCES;
    state->Set();
    return request;
  }
  irp->RequestorMode = UserMode;
  irp->Tail.Overlay.OriginalFileObject = &file->fileObject;
  IoGetNextIrpStackLocation(irp)->FileObject = &file->fileObject;
  // Runs before the IRP is freed: from then on a cancel must not touch it.
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP, PVOID context) -> NTSTATUS {
        auto *pending = static_cast<IoRequest::State *>(context);
        std::lock_guard guard(pending->lock);
        pending->irp = nullptr;
        return STATUS_SUCCESS;
      },
      state.get(), TRUE, TRUE, TRUE);
  // The state holds itself until Set runs, so the completion still reaches it if the caller drops
  // the IoRequest.
  state->self = state;
  {
    std::lock_guard guard(file->lock);
    // A prune happens when a push would exceed pruneAt. With pruneAt 16, the 17th request prunes;
    // if 10 requests are still out, pruneAt becomes max(16, 20) = 20.
    if (file->requests.size() >= file->pruneAt) {
      std::erase_if(file->requests, [](const std::shared_ptr<IoRequest::State> &r) {
        std::lock_guard done(r->lock);
        return r->finished;
      });
      file->pruneAt = std::max<size_t>(16, 2 * file->requests.size());
    }
    file->requests.push_back(state);
  }
  {
    // The state is already in the file's list, so a CloseFile that reaches it before this point
    // finds no IRP yet and only flags the cancel.
    std::lock_guard guard(state->lock);
    state->irp = irp;
  }
  // The returned status is not used here; the outcome reaches the state through its event and
  // status block, whether the driver completes at once or later.
  IoCallDriver(file->device, irp);
  return request;
}

NTSTATUS FakeProcess::IoControl(HANDLE file, ULONG code, void *input, ULONG inputLength, void *output,
                                ULONG outputLength, ULONG_PTR *returned) {
  IoRequest request = StartIoControl(file, code, input, inputLength, output, outputLength);
  // On a time-out the request stays out; its state keeps itself alive until the driver completes
  // it.
  if (!request.Wait(kRequestBound)) return STATUS_TIMEOUT;
  if (returned != nullptr) *returned = request.Information();
  return request.Status();
}

// Windows' order: what is still out is cancelled, the driver cleans up, and
// the file closes once its last request is back.
void FakeProcess::CloseFile(const std::shared_ptr<File> &file) {
  std::vector<std::shared_ptr<IoRequest::State>> requests;
  {
    std::lock_guard guard(file->lock);
    // Taking the whole list leaves the file empty, so requests started afterwards are not
    // cancelled here.
    requests.swap(file->requests);
  }
  for (auto &state : requests) {
    IoRequest request;
    request.state_ = state;
    // Every request still out is asked to cancel before the driver sees the cleanup.
    request.Cancel();
  }
  RequestorScope scope(this);
  SendFileRequest(file->device, &file->fileObject, IRP_MJ_CLEANUP);
  for (auto &state : requests) {
    IoRequest request;
    request.state_ = state;
    // Each wait is bounded, so a request that never completes delays the close by at most
    // kRequestBound.
    request.Wait(kRequestBound);
  }
  SendFileRequest(file->device, &file->fileObject, IRP_MJ_CLOSE);
}

void FakeProcess::Exit() {
  std::map<uintptr_t, std::shared_ptr<File>> files;
  {
    std::lock_guard guard(lock_);
    files.swap(files_);
    handles_.clear();
    granted_.clear();
  }
  // Files close newest handle first, so a related file, opened later and so holding a larger
  // handle, closes before the file it was opened relative to.
  for (auto it = files.rbegin(); it != files.rend(); ++it) CloseFile(it->second);
}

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
  // The event and status block live on this stack, so a pending IRP is waited for without a bound
  // before they go out of scope.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus.Status;
  }
  if (returned != nullptr) *returned = ioStatus.Information;
  return status;
}

}  // namespace Kernel
