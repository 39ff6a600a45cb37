// DeviceIoControl, GetOverlappedResult, CancelIo and CancelIoEx on device
// handles (the cancels of pipe handles go to CancelPipeIo). A request's
// buffers travel in a block of the shared heap; a synchronous caller sleeps
// on the block's word until the driver has completed it, an overlapped one
// returns and OverlappedCompletions finishes it later. A synchronous
// request's block is the thread's own, kept for its next request (the heap's
// bookkeeping allocates, and a streaming thread makes requests every
// period). Each request names
// its thread and OVERLAPPED for the cancels. A synchronous handle's requests
// go through its request ring (DeviceRingClient) when it has room.
#include <errhandlingapi.h>
#include <ioapiset.h>
#include <processthreadsapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <cstring>
#include <utility>

#include <machine/DeviceMessages.h>
#include <machine/Futex.h>
#include <machine/StatusMapping.h>

#include "DeviceFile.h"
#include "DeviceRingClient.h"
#include "LatencyProbes.h"
#include "MachineLink.h"
#include "OverlappedCompletions.h"
#include "OverlappedResult.h"
#include "Pipe.h"
#include "PipeOverlapped.h"
#include "SharedHeap.h"
#include "ThreadIo.h"

using namespace win32;
using machine::IoBlock;

namespace {

// The daemon wakes the block's word only when told someone may sleep on it.
void WaitComplete(IoBlock *block) {
  if (block->state.load() == machine::kIoComplete) return;
  block->waiters.store(1);
  std::atomic<uint32_t> *word = &block->state;
  uint32_t pending = machine::kIoPending;
  while (block->state.load() != machine::kIoComplete) machine::FutexWaitAny(&word, &pending, 1, -1);
}

BOOL Result(NTSTATUS status) {
  if (NT_SUCCESS(status)) return TRUE;
  SetLastError(machine::Win32ErrorOfStatus(status));
  return FALSE;
}

// The thread's block for its synchronous requests: lent to one request at a
// time (a request made while it is out gets a block of its own), replaced
// by a larger one when a request needs more, given back to the heap when
// the thread ends.
class ThreadRequestBlock {
 public:
  ThreadRequestBlock() = default;
  ThreadRequestBlock(const ThreadRequestBlock &) = delete;
  ThreadRequestBlock &operator=(const ThreadRequestBlock &) = delete;
  ~ThreadRequestBlock() {
    if (block_ != nullptr && !lent_) SharedHeap::Get().Free(block_);
  }

  // A zeroed block of `bytes`; null with the last error set.
  IoBlock *Take(uint64_t bytes) {
    if (lent_) return Allocate(bytes);
    if (block_ != nullptr && (bytes > bytes_ || !SharedHeap::Get().Holds(block_)))
      SharedHeap::Get().Free(std::exchange(block_, nullptr));
    if (block_ == nullptr) {
      block_ = Allocate(bytes);
      if (block_ == nullptr) return nullptr;
      bytes_ = bytes;
    } else {
      std::memset(static_cast<void *>(block_), 0, bytes);
    }
    lent_ = true;
    return block_;
  }

  void Give(IoBlock *block) {
    if (block == block_ && lent_)
      lent_ = false;
    else
      SharedHeap::Get().Free(block);
  }

 private:
  static IoBlock *Allocate(uint64_t bytes) {
    return static_cast<IoBlock *>(SharedHeap::Get().Allocate(bytes, alignof(IoBlock)));
  }

  IoBlock *block_ = nullptr;
  uint64_t bytes_ = 0;
  bool lent_ = false;
};

thread_local ThreadRequestBlock threadRequestBlock;

// Waits for the block's completion and hands its output back.
BOOL FinishSynchronous(IoBlock *block, LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned) {
  WaitComplete(block);
  auto status = static_cast<NTSTATUS>(block->status);
  uint64_t information = block->information;
  size_t copied = information < outSize ? information : outSize;
  if (copied != 0) std::memcpy(outBuffer, block->Output(), copied);
  NoteRequestDispatchedAt(block->dispatchedAt);
  threadRequestBlock.Give(block);
  if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(information);
  return Result(status);
}

// The daemon cancels the file's requests of this process that `threadId`
// issued (0: any thread) with `overlapped` (null: any); ERROR_NOT_FOUND when
// there were none.
uint32_t CancelDeviceRequests(HANDLE file, uint32_t threadId, LPOVERLAPPED overlapped) {
  machine::CancelDeviceIoRequest request{machine::HeaderFor<machine::CancelDeviceIoRequest>(machine::Op::CancelDeviceIo),
                                         reinterpret_cast<uint64_t>(file), reinterpret_cast<uint64_t>(overlapped),
                                         threadId, 0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof request, reply, &error)) return GetLastError();
  return error;
}

BOOL Cancelled(uint32_t error) {
  if (error == 0) return TRUE;
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" {

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                            LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  HandleTarget file;
  if (!MachineLink::Get().Resolve(device, machine::ObjectType::File, file)) return FALSE;
  if ((inSize != 0 && inBuffer == nullptr) || (outSize != 0 && outBuffer == nullptr)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  bool asynchronous = IsOverlappedDevice(device);
  if (asynchronous && overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t blockBytes = IoBlock::Bytes(inSize, outSize);
  if (blockBytes > machine::kSharedHeapBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto *block = asynchronous ? static_cast<IoBlock *>(SharedHeap::Get().Allocate(blockBytes, alignof(IoBlock)))
                             : threadRequestBlock.Take(blockBytes);
  if (block == nullptr) return FALSE;
  block->inputLength = inSize;
  block->outputLength = outSize;
  if (inSize != 0) std::memcpy(block->Input(), inBuffer, inSize);
  // The output goes in too: a property set carries its value there.
  if (outSize != 0) std::memcpy(block->Output(), outBuffer, outSize);

  machine::DeviceControlRequest request{machine::HeaderFor<machine::DeviceControlRequest>(machine::Op::DeviceControl),
                                        reinterpret_cast<uint64_t>(device),
                                        SharedHeap::Get().OffsetOf(block),
                                        code,
                                        inSize,
                                        outSize,
                                        asynchronous ? uint32_t{machine::kNotifyCompletion} : 0u,
                                        reinterpret_cast<uint64_t>(overlapped),
                                        static_cast<uint32_t>(GetCurrentThreadId()),
                                        0,
                                        reinterpret_cast<uint64_t>(inBuffer),
                                        reinterpret_cast<uint64_t>(outBuffer)};
  // A synchronous handle's request goes through its ring when it can.
  if (!asynchronous && PostToDeviceRing(device, {request.block, code, inSize, outSize, request.threadId,
                                                 request.overlapped, request.inputAddress, request.outputAddress}))
    return FinishSynchronous(block, outBuffer, outSize, bytesReturned);
  if (asynchronous) {
    BeginOverlapped(overlapped, file.slot);
    OverlappedCompletions::Get().Add(
        {block, overlapped, outBuffer, outSize, file.slot, static_cast<DWORD>(GetCurrentThreadId())});
  }
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof request, reply, &error) || error != 0) {
    if (asynchronous) {
      OverlappedCompletions::Get().Remove(block);
      SharedHeap::Get().Free(block);
    } else {
      threadRequestBlock.Give(block);
    }
    if (error != 0) SetLastError(error);
    return FALSE;
  }
  if (asynchronous) {
    if (!OverlappedCompletions::Get().FinishIfDone(block)) {
      NoteOverlappedIo(ThreadIo::Device);
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(overlapped->InternalHigh);
    return Result(static_cast<NTSTATUS>(overlapped->Internal));
  }
  return FinishSynchronous(block, outBuffer, outSize, bytesReturned);
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
  HANDLE event = OverlappedEvent(overlapped);
  while (__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) == static_cast<ULONG_PTR>(STATUS_PENDING)) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    if (WaitForSingleObject(event != nullptr ? event : file, INFINITE) == WAIT_FAILED) return FALSE;
  }
  if (bytesTransferred != nullptr) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  return Result(static_cast<NTSTATUS>(overlapped->Internal));
}

// Only the calling thread's requests; having none is no failure.
BOOL WINAPI CancelIo(HANDLE file) {
  if (IsPipeHandle(file)) {
    CancelPipeIo(file, nullptr, true);
    return TRUE;
  }
  HandleTarget target;
  if (!MachineLink::Get().Resolve(file, machine::ObjectType::File, target)) return FALSE;
  uint32_t error = CancelDeviceRequests(file, static_cast<uint32_t>(GetCurrentThreadId()), nullptr);
  return Cancelled(error == ERROR_NOT_FOUND ? 0 : error);
}

// Every thread's requests of this process, or the one made with `overlapped`.
BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  if (IsPipeHandle(file)) return Cancelled(CancelPipeIo(file, overlapped, false) ? 0 : ERROR_NOT_FOUND);
  HandleTarget target;
  if (!MachineLink::Get().Resolve(file, machine::ObjectType::File, target)) return FALSE;
  return Cancelled(CancelDeviceRequests(file, 0, overlapped));
}

}  // extern "C"
