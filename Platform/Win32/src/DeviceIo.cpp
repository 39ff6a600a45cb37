// DeviceIoControl, GetOverlappedResult and CancelIo on device handles. A
// request's buffers travel in a block of the shared heap; a synchronous
// caller sleeps on the block's word until the driver has completed it, an
// overlapped one returns and OverlappedCompletions finishes it later.
#include <errhandlingapi.h>
#include <ioapiset.h>
#include <synchapi.h>
#include <winerror.h>

#include <cstring>

#include <machine/DeviceMessages.h>
#include <machine/Futex.h>
#include <machine/StatusMapping.h>

#include "DeviceFile.h"
#include "MachineLink.h"
#include "OverlappedCompletions.h"
#include "SharedHeap.h"

using namespace win32;
using machine::IoBlock;

namespace {

// The daemon wakes the block's word only when told someone may sleep on it.
void WaitComplete(IoBlock *block) {
  // Fast path: the block is already complete, so no wake-up is needed.
  if (block->state.load() == machine::kIoComplete) return;
  // Waiters is set before the loop rechecks state, so a completion that lands after this store
  // wakes the futex. The loop also repeats on spurious wakes.
  block->waiters.store(1);
  std::atomic<uint32_t> *word = &block->state;
  uint32_t pending = machine::kIoPending;
  while (block->state.load() != machine::kIoComplete) machine::FutexWaitAny(&word, &pending, 1, -1);
}

// Turns an NTSTATUS into the BOOL result and sets the last error only on failure.
BOOL Result(NTSTATUS status) {
  if (NT_SUCCESS(status)) return TRUE;
  SetLastError(machine::Win32ErrorOfStatus(status));
  return FALSE;
}

// Returns true only when the daemon answered with no error. A failed Call returns false here
// without setting the last error.
bool SendHandleRequest(machine::Op op, HANDLE handle) {
  machine::HandleRequest request{machine::HeaderFor<machine::HandleRequest>(op), reinterpret_cast<uint64_t>(handle)};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof request, reply, &error)) return false;
  if (error != 0) SetLastError(error);
  return error == 0;
}

}  // namespace

extern "C" {

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                            LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  HandleTarget file;
  if (!MachineLink::Get().Resolve(device, machine::ObjectType::File, file)) return FALSE;
  // A nonzero size with a null buffer fails with ERROR_NOACCESS; zero sizes allow null buffers.
  if ((inSize != 0 && inBuffer == nullptr) || (outSize != 0 && outBuffer == nullptr)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // The mode comes from the open, not from whether an OVERLAPPED was passed; on a synchronous
  // handle the overlapped argument is ignored.
  bool asynchronous = IsOverlappedDevice(device);
  if (asynchronous && overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The block holds both buffers, so a request too large for the whole shared heap is refused
  // before any allocation.
  uint64_t blockBytes = IoBlock::Bytes(inSize, outSize);
  if (blockBytes > machine::kSharedHeapBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto *block = static_cast<IoBlock *>(SharedHeap::Get().Allocate(blockBytes, alignof(IoBlock)));
  if (block == nullptr) return FALSE;
  block->inputLength = inSize;
  block->outputLength = outSize;
  if (inSize != 0) std::memcpy(block->Input(), inBuffer, inSize);
  // The output goes in too: a property set carries its value there.
  if (outSize != 0) std::memcpy(block->Output(), outBuffer, outSize);

  // The daemon gets the block's offset within the shared heap rather than a pointer.
  machine::DeviceControlRequest request{machine::HeaderFor<machine::DeviceControlRequest>(machine::Op::DeviceControl),
                                        reinterpret_cast<uint64_t>(device),
                                        SharedHeap::Get().OffsetOf(block),
                                        code,
                                        inSize,
                                        outSize,
                                        asynchronous ? uint32_t{machine::kNotifyCompletion} : 0u};
  if (asynchronous) {
    // GetOverlappedResult polls Internal for STATUS_PENDING, so it is set before the request goes
    // out, where a fast completion can overwrite it.
    overlapped->Internal = static_cast<ULONG_PTR>(STATUS_PENDING);
    overlapped->InternalHigh = 0;
    // The low bit of hEvent is masked off before the value is used as an event handle.
    auto event = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR{1});
    if (event != nullptr)
      ResetEvent(event);
    else
      file.slot->word.store(0);
    // The request is registered before Call, so the completion thread cannot miss a completion
    // that happens during the round trip.
    OverlappedCompletions::Get().Add({block, overlapped, outBuffer, outSize, file.slot});
  }
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof request, reply, &error) || error != 0) {
    // The entry is withdrawn before the block is freed, so the completion thread never touches
    // freed memory.
    if (asynchronous) OverlappedCompletions::Get().Remove(block);
    SharedHeap::Get().Free(block);
    if (error != 0) SetLastError(error);
    return FALSE;
  }
  if (asynchronous) {
    // This is false when the request is still running or the completion thread has already taken
    // it. Either way the caller gets ERROR_IO_PENDING and later reads the result from the
    // OVERLAPPED.
    if (!OverlappedCompletions::Get().FinishIfDone(block)) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(overlapped->InternalHigh);
    return Result(static_cast<NTSTATUS>(overlapped->Internal));
  }
  WaitComplete(block);
  auto status = static_cast<NTSTATUS>(block->status);
  uint64_t information = block->information;
  // Only as many bytes as fit are copied back, but bytesReturned reports the full information. For
  // example, information 100 with outSize 64 copies 64 bytes and reports 100.
  size_t copied = information < outSize ? information : outSize;
  if (copied != 0) std::memcpy(outBuffer, block->Output(), copied);
  SharedHeap::Get().Free(block);
  if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(information);
  return Result(status);
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
  auto event = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR{1});
  // Each wake is rechecked against Internal; with wait false, a pending request fails with
  // ERROR_IO_INCOMPLETE.
  while (__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) == static_cast<ULONG_PTR>(STATUS_PENDING)) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // Without an event, the wait is on the file handle, matching the slot word that
    // DeviceIoControl cleared.
    if (WaitForSingleObject(event != nullptr ? event : file, INFINITE) == WAIT_FAILED) return FALSE;
  }
  if (bytesTransferred != nullptr) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  return Result(static_cast<NTSTATUS>(overlapped->Internal));
}

BOOL WINAPI CancelIo(HANDLE file) {
  HandleTarget target;
  // Resolve confirms the handle is a File object before the cancel request is sent.
  if (!MachineLink::Get().Resolve(file, machine::ObjectType::File, target)) return FALSE;
  return SendHandleRequest(machine::Op::CancelDeviceIo, file) ? TRUE : FALSE;
}

}  // extern "C"
