#include "DeviceFile.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <machine/DeviceMessages.h>
#include <machine/QualityOfService.h>

#include "MachineLink.h"
#include "MachineRequest.h"

namespace win32 {

namespace {

// Guards overlappedHandles; every reader and writer of the map takes it.
std::mutex overlappedLock;
// A handle absent from the map counts as not overlapped; a handle value opened again overwrites
// its earlier entry.
std::map<HANDLE, bool> overlappedHandles;

// ASCII-only uppercasing; any other code unit is returned unchanged.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

// \\?\ or \\.\ followed by neither a drive ("C:") nor the pipe folder.
bool IsDeviceInterfaceName(LPCWSTR name) {
  std::u16string text(name);
  // At least five units are needed, the four-unit prefix plus one character, so a bare "\\.\" is
  // not a device name.
  if (text.size() < 5 || text[0] != u'\\' || text[1] != u'\\' || (text[2] != u'?' && text[2] != u'.') ||
      text[3] != u'\\')
    return false;
  // Up to five units after the prefix are enough to see a drive colon at index 1 and to compare
  // with the five-unit "PIPE\". For example "\\?\c:\x" folds to "C:\X" and is refused,
  // "\\.\pipe\p" gives "PIPE\" and is refused, and "\\?\hid#x" is accepted.
  std::u16string rest = text.substr(4, 5);
  for (char16_t &c : rest) c = Fold(c);
  return !(rest.size() >= 2 && rest[1] == u':') && rest != u"PIPE\\";
}

namespace {

// The daemon's answer to an open becomes a handle of this process; the
// last error says what went wrong.
HANDLE Adopt(MachineRequest &request, bool overlapped) {
  // A nonzero Send result is a Win32 error code and becomes the last error as it is.
  if (DWORD error = request.Send()) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  const auto *opened = request.Answer<machine::ObjectReply>();
  // A reply that is not an ObjectReply gives no handle to adopt, so it is reported as
  // ERROR_GEN_FAILURE.
  if (opened == nullptr) {
    SetLastError(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  auto handle = reinterpret_cast<HANDLE>(opened->handle);
  MachineLink::Get().Remember(handle, machine::ObjectType::File, opened->slot, opened->access);
  std::lock_guard guard(overlappedLock);
  overlappedHandles[handle] = overlapped;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

// Maps CreateFileW's flags and security attributes onto the request: FILE_FLAG_OVERLAPPED becomes
// kOverlappedIo, bInheritHandle becomes kInherit, and the quality of service is derived from the
// same flags.
HANDLE OpenDeviceInterface(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES attributes, DWORD flags) {
  MachineRequest request;
  auto &body = request.Start<machine::OpenDeviceRequest>(machine::Op::OpenDevice);
  body.access = access;
  body.flags = ((flags & FILE_FLAG_OVERLAPPED) ? uint32_t{machine::kOverlappedIo} : 0u) |
               (attributes && attributes->bInheritHandle ? uint32_t{machine::kInherit} : 0u);
  body.qualityOfService = machine::QualityOfServiceOf(flags);
  uint32_t units = request.AppendText(name);
  // The unit count is known only once the name has been appended, so pathUnits is filled in
  // afterwards.
  request.body<machine::OpenDeviceRequest>().pathUnits = units;
  return Adopt(request, (flags & FILE_FLAG_OVERLAPPED) != 0);
}

// If `related` does not resolve as a File, this returns INVALID_HANDLE_VALUE with whatever last
// error Resolve left.
HANDLE OpenRelatedDevice(HANDLE related, const void *name, size_t bytes, DWORD access) {
  HandleTarget target;
  if (!MachineLink::Get().Resolve(related, machine::ObjectType::File, target)) return INVALID_HANDLE_VALUE;
  // The size check comes after the handle check, so an unknown handle is reported before an
  // oversized name.
  if (bytes > machine::kMaxRelatedNameBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  MachineRequest request;
  auto &body = request.Start<machine::OpenRelatedDeviceRequest>(machine::Op::OpenRelatedDevice);
  body.related = reinterpret_cast<uint64_t>(related);
  body.access = access;
  body.flags = machine::kOverlappedIo;
  body.nameBytes = static_cast<uint32_t>(bytes);
  request.Append(name, bytes);
  return Adopt(request, true);
}

// Unknown handles and handles opened without FILE_FLAG_OVERLAPPED both give false.
bool IsOverlappedDevice(HANDLE handle) {
  std::lock_guard guard(overlappedLock);
  auto found = overlappedHandles.find(handle);
  return found != overlappedHandles.end() && found->second;
}

}  // namespace win32
