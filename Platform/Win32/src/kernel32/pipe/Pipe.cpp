// Named pipes on the user side: creating, opening, connecting and waiting
// are requests to the daemon on the calling thread's own channel (blocking
// calls wait for its answer); data moves in the instance's shared rings
// (PipeRingEnd).
#include "Pipe.h"
#include "SecurityDescriptor.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <namedpipeapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <machine/PipeMessages.h>
#include <machine/QualityOfService.h>

#include "MachineLink.h"
#include "PipeChannel.h"
#include "PipeOverlapped.h"
#include "LastError.h"
#include "PipeRingEnd.h"

namespace win32 {

using namespace machine;

namespace {

// A request with a name after its fixed body.
template <typename Body>
std::vector<uint8_t> WithName(Body body, LPCWSTR name) {
  // A null name sends no units, with nameUnits 0.
  std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
  body.nameUnits = static_cast<uint32_t>(text.size());
  // The fixed body is followed by the name's UTF-16 units with no terminator. For example, a
  // 10-unit name adds 20 bytes.
  std::vector<uint8_t> request(sizeof(Body) + text.size() * sizeof(char16_t));
  std::memcpy(request.data(), &body, sizeof(Body));
  std::memcpy(request.data() + sizeof(Body), text.data(), text.size() * sizeof(char16_t));
  return request;
}

HANDLE NewEnd(const std::vector<uint8_t> &request) {
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // If the call itself fails, the handle is invalid and the last error is whatever
  // CallOnThreadChannel left.
  if (!CallOnThreadChannel(request.data(), request.size(), reply, &error)) return INVALID_HANDLE_VALUE;
  // A zero error with a reply too short for an ObjectReply is reported as ERROR_INVALID_PARAMETER.
  if (error != 0 || reply.size() < sizeof(ObjectReply)) {
    SetLastError(error ? error : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const auto &answer = *reinterpret_cast<const ObjectReply *>(reply.data());
  HANDLE handle = reinterpret_cast<HANDLE>(answer.handle);
  MachineLink::Get().Remember(handle, ObjectType::Pipe, answer.slot, answer.access);
  // Success clears the last error.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// One request on a pipe end; data (a write's bytes or an ACL) follows the
// body. The answer's count and data are left in *answer.
bool EndCall(HANDLE pipe, Op op, uint32_t count, uint32_t mask, const void *data, size_t bytes,
             std::vector<uint8_t> &reply, uint32_t *error) {
  HandleTarget target;
  // A handle that is not a known pipe fails here, before any request is built, with the last error
  // from Resolve.
  if (!MachineLink::Get().Resolve(pipe, ObjectType::Pipe, target)) return false;
  // PipeRequest is followed by `bytes` of data.
  std::vector<uint8_t> request(sizeof(PipeRequest) + bytes);
  PipeRequest body{HeaderFor<PipeRequest>(op), reinterpret_cast<uint64_t>(pipe), count, mask};
  std::memcpy(request.data(), &body, sizeof(body));
  if (bytes) std::memcpy(request.data() + sizeof(body), data, bytes);
  if (!CallOnThreadChannel(request.data(), request.size(), reply, error)) return false;
  // resize pads with zero bytes, so AnswerOf can always read a PipeReply even from a short or
  // empty reply.
  if (reply.size() < sizeof(PipeReply)) reply.resize(sizeof(PipeReply));
  return true;
}

// Expects a reply that EndCall has padded to at least a PipeReply.
const PipeReply &AnswerOf(const std::vector<uint8_t> &reply) {
  return *reinterpret_cast<const PipeReply *>(reply.data());
}

// Sends no data; `count` and `mask` carry the operation's only arguments.
BOOL SimpleCall(HANDLE pipe, Op op, uint32_t count = 0, uint32_t mask = 0) {
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!EndCall(pipe, op, count, mask, nullptr, 0, reply, &error)) return FALSE;
  return error ? Failed(error) : TRUE;
}

}  // namespace

bool IsPipeName(LPCWSTR name) {
  static constexpr std::u16string_view prefix = u"\\\\.\\pipe\\";
  if (!name) return false;
  std::u16string_view text(name);
  // The name must be longer than the prefix, so "\\.\pipe\" alone is not a pipe name.
  return text.size() > prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char16_t a, char16_t b) { return a == (b >= u'A' && b <= u'Z' ? b - u'A' + u'a' : b); });
}

bool IsPipeHandle(HANDLE handle) {
  HandleTarget target;
  // The probe saves and restores the caller's last error, since Resolve may set one for a non-pipe
  // handle.
  DWORD saved = GetLastError();
  // ObjectType::None lets Resolve accept any object, and the type is checked afterwards.
  bool pipe = MachineLink::Get().Resolve(handle, ObjectType::None, target) && target.type == ObjectType::Pipe;
  SetLastError(saved);
  return pipe;
}

HANDLE OpenPipeClient(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES attributes, DWORD flags) {
  uint32_t endFlags = (attributes && attributes->bInheritHandle ? uint32_t{kInherit} : 0u) |
                      (flags & FILE_FLAG_OVERLAPPED ? kPipeOverlapped : 0u);
  OpenPipeRequest body{HeaderFor<OpenPipeRequest>(Op::OpenPipe), access, endFlags, QualityOfServiceOf(flags), 0};
  return NewEnd(WithName(body, name));
}

BOOL ReadPipe(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  // With an OVERLAPPED the read is started and completed elsewhere; otherwise it blocks in the
  // ring with the default wait.
  if (overlapped) return StartPipeIo(pipe, PipeIo::Read, buffer, bytesToRead, bytesRead, overlapped);
  DWORD got = 0;
  DWORD error = RingRead(pipe, buffer, bytesToRead, &got, RingWait{});
  // The count is stored even on failure, so it can be nonzero alongside an error.
  if (bytesRead) *bytesRead = got;
  return error ? Failed(error) : TRUE;
}

BOOL WritePipe(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  // Zeroed first, so every failing path leaves the count at 0.
  if (bytesWritten) *bytesWritten = 0;
  // Checked before either path, so overlapped and blocking writes are limited alike.
  if (bytesToWrite > kMaxPipeMessageBytes) {
    Trace("WriteFile", "a pipe message above 60 KiB is not supported");
    return Failed(ERROR_INVALID_PARAMETER);
  }
  if (overlapped)
    return StartPipeIo(pipe, PipeIo::Write, const_cast<LPVOID>(buffer), bytesToWrite, bytesWritten, overlapped);
  DWORD put = 0;
  DWORD error = RingWrite(pipe, buffer, bytesToWrite, &put, RingWait{});
  if (bytesWritten) *bytesWritten = put;
  return error ? Failed(error) : TRUE;
}

// Returns a Win32 error code rather than a BOOL, with 0 meaning connected. The call waits without
// a time limit, and cancelFd is handed to the channel call; ConnectNamedPipe passes -1.
DWORD ConnectPipeEnd(HANDLE pipe, bool noWait, int cancelFd) {
  HandleTarget target;
  if (!MachineLink::Get().Resolve(pipe, ObjectType::Pipe, target)) return GetLastError();
  PipeRequest body{HeaderFor<PipeRequest>(Op::PipeConnect), reinterpret_cast<uint64_t>(pipe), 0,
                   noWait ? kConnectNoWait : 0u};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!CallOnThreadChannel(&body, sizeof(body), reply, &error, INFINITE, cancelFd)) return GetLastError();
  return error;
}

BOOL FlushPipe(HANDLE pipe) { return RingFlush(pipe); }

// The DACL recorded on the pipe.
bool GetPipeAcl(HANDLE pipe, std::vector<uint8_t> &acl, DWORD *error) {
  std::vector<uint8_t> reply;
  uint32_t answer = 0;
  if (!EndCall(pipe, Op::PipeGetSecurity, 0, 0, nullptr, 0, reply, &answer)) {
    *error = GetLastError();
    return false;
  }
  *error = answer;
  // The ACL bytes follow the PipeReply. On an error reply that holds only padding, the vector
  // comes out empty.
  acl.assign(reply.begin() + sizeof(PipeReply), reply.end());
  // *error is written on every path, including the caller-side failure above.
  return answer == 0;
}

DWORD SetPipeAcl(HANDLE pipe, const void *acl, size_t bytes) {
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // The ACL's byte size travels in the count field, and the ACL itself follows the body.
  if (!EndCall(pipe, Op::PipeSetSecurity, static_cast<uint32_t>(bytes), 0, acl, bytes, reply, &error))
    return GetLastError();
  return error;
}

}  // namespace win32

using namespace win32;

extern "C" {

HANDLE WINAPI CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                               DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES attributes) {
  // Stays empty when no security descriptor is given, sending a zero ACL size.
  std::vector<uint8_t> acl;
  if (attributes && attributes->lpSecurityDescriptor) {
    if (DWORD error = DescriptorDacl(attributes->lpSecurityDescriptor, acl)) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  // The request is laid out as the body, then the name, then the DACL bytes whose size is in the
  // body.
  CreatePipeRequest body{HeaderFor<CreatePipeRequest>(Op::CreatePipe),
                         openMode,
                         pipeMode,
                         maxInstances,
                         outBufferSize,
                         inBufferSize,
                         defaultTimeOut,
                         attributes && attributes->bInheritHandle ? uint32_t{kInherit} : 0u,
                         0,
                         static_cast<uint32_t>(acl.size()),
                         0};
  std::vector<uint8_t> request = WithName(body, name);
  request.insert(request.end(), acl.begin(), acl.end());
  return NewEnd(request);
}

BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) {
  // Without an OVERLAPPED this blocks until a client connects, with no cancel descriptor.
  if (overlapped) return StartPipeIo(pipe, PipeIo::Connect, nullptr, 0, nullptr, overlapped);
  DWORD error = ConnectPipeEnd(pipe, false, -1);
  return error ? Failed(error) : TRUE;
}

BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalAvailable,
                          LPDWORD leftThisMessage) {
  // Served entirely from the instance's ring, with no request to the daemon.
  return RingPeek(pipe, buffer, bufferSize, bytesRead, totalAvailable, leftThisMessage);
}

BOOL WINAPI DisconnectNamedPipe(HANDLE pipe) { return SimpleCall(pipe, Op::PipeDisconnect); }

BOOL WINAPI SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount, LPDWORD collectDataTimeout) {
  // Collection settings belong to remote clients only.
  if (maxCollectionCount || collectDataTimeout) return Failed(ERROR_INVALID_PARAMETER);
  // With no mode to set, this only checks that the handle is a pipe.
  if (!mode) return IsPipeHandle(pipe) ? TRUE : Failed(ERROR_INVALID_HANDLE);
  // The new mode travels as the count, and the mask names the read-mode and wait-mode bits.
  return SimpleCall(pipe, Op::PipeSetMode, *mode, PIPE_READMODE_MESSAGE | PIPE_NOWAIT);
}

BOOL WINAPI WaitNamedPipeW(LPCWSTR name, DWORD timeOut) {
  // NMPWAIT_WAIT_FOREVER means no limit; any other value except the default marker is taken as
  // milliseconds.
  DWORD waitMs = timeOut == NMPWAIT_WAIT_FOREVER ? INFINITE : timeOut;
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (timeOut == NMPWAIT_USE_DEFAULT_WAIT) {
    // The trailing 1 marks a query: the daemon answers with the pipe's default timeout in the
    // reply's count, which then becomes the wait.
    std::vector<uint8_t> query = WithName(PipeWaitRequest{HeaderFor<PipeWaitRequest>(Op::PipeWaitNamed), 0, 1}, name);
    if (!CallOnThreadChannel(query.data(), query.size(), reply, &error)) return FALSE;
    if (error) return Failed(error);
    if (reply.size() < sizeof(PipeReply)) return Failed(ERROR_INVALID_PARAMETER);
    waitMs = AnswerOf(reply).count;
  }
  std::vector<uint8_t> request = WithName(PipeWaitRequest{HeaderFor<PipeWaitRequest>(Op::PipeWaitNamed), 0, 0}, name);
  // The timeout goes to the channel call as its wait limit, so the wait ends on the caller's side
  // if nothing answers by then.
  if (!CallOnThreadChannel(request.data(), request.size(), reply, &error, waitMs)) return FALSE;
  return error ? Failed(error) : TRUE;
}
}
