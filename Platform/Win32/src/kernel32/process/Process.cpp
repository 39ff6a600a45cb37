// Processes: every program starts through the daemon with its exact command
// line; exit codes are 32-bit and reach the daemon before the process ends.
#include <processthreadsapi.h>
#include <handleapi.h>
#include <winbase.h>
#include <errhandlingapi.h>
#include <processenv.h>
#include <winerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <machine/Text.h>
#include <platform/FaultPlan.h>

#include "FilePath.h"
#include "MachineLink.h"
#include "PipeChannel.h"
#include "Threads.h"

using namespace win32;
using machine::ObjectType;

namespace win32 {
// On the calling thread's own channel when there is a machine: the
// process's shared channel may be held by another thread whose call the
// daemon answers only once a driver's dispatch routine returns, and the
// exit must not wait behind it.
void ReportExitCode(UINT exitCode) {
  // The request carries the full 32-bit exit code. It is sent on at most one of the two channels
  // below, and no result or error goes back to the caller.
  machine::ExitCodeRequest request{machine::HeaderFor<machine::ExitCodeRequest>(machine::Op::ReportExitCode), exitCode,
                                   0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // The thread's own channel is tried first. The process's shared link is used only when that call
  // returns false.
  if (CallOnThreadChannel(&request, sizeof(request), reply, &error)) return;
  MachineLink::Get().Call(&request, sizeof(request), reply, &error);
}
}  // namespace win32

namespace {

// The child's environment block: the one given (UTF-16, or 8-bit text read
// as UTF-8), else a copy of this process's; entries end in 0, and a final 0
// ends the block.
std::u16string EnvironmentBlock(const void *given, bool unicode) {
  // Entries are appended with their own terminating 0, so the result is always one self-contained
  // UTF-16 block that owns none of the caller's memory.
  std::u16string block;
  if (!given) {
    // Without a given block, the current environment is read, copied and released right away.
    LPWCH own = GetEnvironmentStringsW();
    // Each step moves past an entry's length plus its 0, and the walk stops at the empty entry
    // that ends the block. For example, "A=1\0B=2\0\0" gives two entries, each advancing 4 units.
    for (const WCHAR *entry = own; *entry; entry += std::char_traits<char16_t>::length(entry) + 1)
      block.append(entry).push_back(u'\0');
    FreeEnvironmentStringsW(own);
  } else if (unicode) {
    for (auto *entry = static_cast<const char16_t *>(given); *entry;
         entry += std::char_traits<char16_t>::length(entry) + 1)
      block.append(entry).push_back(u'\0');
  } else {
    // 8-bit entries are converted one at a time with ToUtf16, and the 0 after each is added again
    // in UTF-16.
    for (auto *entry = static_cast<const char *>(given); *entry; entry += std::strlen(entry) + 1)
      block.append(machine::ToUtf16(entry)).push_back(u'\0');
  }
  // This is the block's final 0. The two entries above give 9 units; a given block with no entries
  // gives the single unit 0.
  block.push_back(u'\0');
  return block;
}

// The exit code is read from the shared slot the handle resolves to, without a daemon round trip.
bool ExitCodeOf(HANDLE handle, ObjectType type, LPDWORD exitCode) {
  HandleTarget target;
  // Only the limited-query right of the object's kind is required, so a handle opened with just
  // that right can still be queried.
  uint32_t query = type == ObjectType::Process ? PROCESS_QUERY_LIMITED_INFORMATION : THREAD_QUERY_LIMITED_INFORMATION;
  if (!MachineLink::Get().ResolveFor(handle, type, query, target)) return false;
  *exitCode = target.slot->word.load() == machine::kSignalled ? target.slot->value.load() : STILL_ACTIVE;
  return true;
}

// CreateProcessW, and CreateProcessAsUserW with a token (0: none).
BOOL StartProgram(const char *api, uint64_t token, LPCWSTR applicationName, LPWSTR commandLine, BOOL inheritHandles,
                  DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                  LPPROCESS_INFORMATION processInformation) {
  if ((!applicationName && !commandLine) || !processInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A planned fault is keyed by the API name and the command line, or the application name when
  // there is none. It fails the call with its error before anything is sent.
  if (DWORD fault = PlannedFault(api, commandLine ? commandLine : applicationName)) {
    SetLastError(fault);
    return FALSE;
  }
  // Suspended starts are refused up front, so no child is ever created in that case.
  if (creationFlags & CREATE_SUSPENDED) {
    Trace("CreateProcessW", "a suspended start is not implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  // The directory sent is the given one resolved by ResolveDirectory (any nonzero result becomes
  // ERROR_DIRECTORY), or else the caller's current directory.
  std::u16string directory;
  if (currentDirectory) {
    if (ResolveDirectory(currentDirectory, directory) != 0) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  } else {
    directory = CurrentDirectory();
  }
  // The CREATE_UNICODE_ENVIRONMENT bit decides only how a given block is read. An absent block is
  // always copied as UTF-16.
  std::u16string block = EnvironmentBlock(environment, creationFlags & CREATE_UNICODE_ENVIRONMENT);
  std::u16string_view application = applicationName ? std::u16string_view(applicationName) : std::u16string_view();
  // Without a command line the application name is the command line.
  std::u16string_view line = commandLine ? std::u16string_view(commandLine) : application;
  std::u16string_view desktop = startupInfo && startupInfo->lpDesktop ? std::u16string_view(startupInfo->lpDesktop)
                                                                      : std::u16string_view();
  // The desktop name has its own bound, checked before the overall size check.
  if (desktop.size() > machine::kMaxNameUnits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The five texts travel without terminators of their own; the unit counts set below are their
  // only delimiters. The environment block's zeros are part of its count.
  size_t units = application.size() + line.size() + block.size() + directory.size() + desktop.size();
  // Example: 1000 units need the fixed request plus 2000 bytes. Anything over kMaxMessage fails
  // with ERROR_INVALID_PARAMETER before a call is made.
  if (sizeof(machine::CreateProcessRequest) + units * 2 > machine::kMaxMessage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The vector is zero-filled, so request fields not set below stay 0.
  std::vector<uint8_t> request(sizeof(machine::CreateProcessRequest) + units * 2);
  auto *body = reinterpret_cast<machine::CreateProcessRequest *>(request.data());
  body->header = machine::HeaderFor<machine::CreateProcessRequest>(machine::Op::CreateProcess);
  body->flags = inheritHandles ? uint32_t{machine::kInheritHandles} : 0u;
  // The show value sits in the upper 16 bits beside the marker bit. For example, wShowWindow 2
  // gives kShowWindowGiven | 0x20000.
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESHOWWINDOW))
    body->flags |= machine::kShowWindowGiven | (uint32_t{startupInfo->wShowWindow} << 16);
  body->applicationUnits = static_cast<uint32_t>(application.size());
  body->commandLineUnits = static_cast<uint32_t>(line.size());
  body->environmentUnits = static_cast<uint32_t>(block.size());
  body->directoryUnits = static_cast<uint32_t>(directory.size());
  body->desktopUnits = static_cast<uint32_t>(desktop.size());
  body->creationFlags = creationFlags;
  body->token = token;
  // The texts follow the fixed body in the same order as the unit counts above. The two orders
  // must stay in step.
  auto *text = reinterpret_cast<char16_t *>(request.data() + sizeof(*body));
  for (std::u16string_view part :
       {application, line, std::u16string_view(block), std::u16string_view(directory), desktop})
    text = std::copy(part.begin(), part.end(), text);
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // When the link call fails, FALSE is returned without this function setting an error.
  if (!MachineLink::Get().Call(request.data(), request.size(), reply, &error)) return FALSE;
  // A daemon error is passed on. A reply too short to hold the answer, with no error, becomes
  // ERROR_INVALID_PARAMETER.
  if (error != 0 || reply.size() < sizeof(machine::CreateProcessReply)) {
    SetLastError(error ? error : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto &answer = *reinterpret_cast<const machine::CreateProcessReply *>(reply.data());
  processInformation->hProcess = reinterpret_cast<HANDLE>(answer.processHandle);
  processInformation->hThread = reinterpret_cast<HANDLE>(answer.threadHandle);
  processInformation->dwProcessId = answer.processId;
  processInformation->dwThreadId = answer.threadId;
  // Both new handles are remembered with their slots and full access, so GetExitCodeProcess and
  // ExitCodeOf can resolve them in this process.
  MachineLink::Get().Remember(processInformation->hProcess, ObjectType::Process, answer.processSlot,
                              PROCESS_ALL_ACCESS);
  MachineLink::Get().Remember(processInformation->hThread, ObjectType::Thread, answer.threadSlot, THREAD_ALL_ACCESS);
  return TRUE;
}

}  // namespace

extern "C" {

// The security attributes are not used. A token of 0 means a start in the caller's own account.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                           LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
  return StartProgram("CreateProcessW", 0, applicationName, commandLine, inheritHandles, creationFlags, environment,
                      currentDirectory, startupInfo, processInformation);
}

// The token handle's value is passed through unchanged as a 64-bit number.
BOOL WINAPI CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                                 LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                                 LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                 LPPROCESS_INFORMATION processInformation) {
  // No token is a start in the caller's own account, as CreateProcessW.
  return StartProgram("CreateProcessAsUserW", reinterpret_cast<uint64_t>(token),
                      applicationName, commandLine, inheritHandles, creationFlags, environment, currentDirectory,
                      startupInfo, processInformation);
}

// The daemon refuses an unquoted program path with spaces with
// ERROR_INVALID_PARAMETER; WinExec's callers take any result above 31 for a
// start, so every refusal becomes a code below 32 (ERROR_FILE_NOT_FOUND, as
// when no prefix of such a path exists).
UINT WINAPI WinExec(LPCSTR commandLine, UINT show) {
  // ERROR_FILE_NOT_FOUND is 2, below 32, so callers read it as a failure.
  if (!commandLine) return ERROR_FILE_NOT_FOUND;
  std::u16string line = machine::ToUtf16(commandLine);
  // The show value is the only startup information WinExec passes on.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    DWORD error = GetLastError();
    // Out of memory becomes the result 0. ERROR_PATH_NOT_FOUND and ERROR_BAD_FORMAT are kept as
    // they are. Every other error, including ERROR_INVALID_PARAMETER (87, which would look like a
    // start), becomes 2.
    if (error == ERROR_NOT_ENOUGH_MEMORY) return 0;
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_FORMAT ? error : ERROR_FILE_NOT_FOUND;
  }
  // The caller of WinExec gets no handles, so both are closed at once.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  // Any value above 31 means success to WinExec's callers.
  return 33;
}

// The command line is fetched from the link once, on first use. The same buffer is returned
// afterwards, so a caller that writes into it changes what later calls return.
LPWSTR WINAPI GetCommandLineW() {
  static std::once_flag once;
  static std::u16string line;
  std::call_once(once, [] { line = MachineLink::Get().commandLine(); });
  return line.data();
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pseudo handle always names the running caller, so its process is still active.
  if (process == kCurrentProcessHandle) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  return ExitCodeOf(process, ObjectType::Process, exitCode);
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
  // For the own process, the full code is reported before the host exit. The host status keeps
  // only the low byte, e.g. 0x1FF leaves 255. This call never returns.
  if (process == kCurrentProcessHandle) {
    ReportExitCode(exitCode);
    _exit(static_cast<int>(exitCode & 0xFF));
  }
  // Any other process is ended by the daemon, which receives the handle's raw value.
  machine::TerminateRequest request{machine::HeaderFor<machine::TerminateRequest>(machine::Op::TerminateProcess),
                                    reinterpret_cast<uint64_t>(process), 0, exitCode};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // When the link call fails, FALSE is returned without this function setting an error.
  if (!MachineLink::Get().Call(&request, sizeof(request), reply, &error)) return FALSE;
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcessHandle; }

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
  machine::OpenProcessRequest request{machine::HeaderFor<machine::OpenProcessRequest>(machine::Op::OpenProcess),
                                      processId, desiredAccess, inheritHandle ? uint32_t{machine::kInherit} : 0u, 0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof(request), reply, &error)) return nullptr;
  // A reply too short to hold the answer, with no error, is treated as ERROR_INVALID_PARAMETER.
  if (error == 0 && reply.size() < sizeof(machine::ObjectReply)) error = ERROR_INVALID_PARAMETER;
  if (error != 0) {
    SetLastError(error);
    return nullptr;
  }
  const auto &answer = *reinterpret_cast<const machine::ObjectReply *>(reply.data());
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(answer.handle));
  // The handle is remembered with the access from the reply, not with desiredAccess.
  MachineLink::Get().Remember(handle, ObjectType::Process, answer.slot, answer.access);
  return handle;
}

// The Windows process id is the host's pid.
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
}
