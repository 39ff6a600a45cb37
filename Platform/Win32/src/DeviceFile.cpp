/*
 * Recognizes device-interface paths, opens them through a daemon request, and remembers for each
 * opened handle whether it was opened for overlapped I/O. OpenDeviceInterface sends the access,
 * the flags and the UTF-16 path as one message. It registers the returned handle with MachineLink
 * as a File object, then records the overlapped choice in a mutex-guarded map that
 * IsOverlappedDevice reads.
 */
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

#include "MachineLink.h"

namespace win32 {

namespace {

std::mutex overlappedLock;
// OpenDeviceInterface writes this map and IsOverlappedDevice reads it; a handle missing from it
// counts as not overlapped.
std::map<HANDLE, bool> overlappedHandles;

// Upper-cases ASCII letters only: 'p' becomes 'P', and anything outside a to z is left unchanged.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

// \\?\ or \\.\ followed by neither a drive ("C:") nor the pipe folder.
bool IsDeviceInterfaceName(LPCWSTR name) {
  std::u16string text(name);
  if (text.size() < 5 || text[0] != u'\\' || text[1] != u'\\' || (text[2] != u'?' && text[2] != u'.') ||
      text[3] != u'\\')
    return false;
  // Takes up to five characters after the four-character prefix, which is enough to test for "X:"
  // or "PIPE\". For example, "\\.\pipe\x" gives "pipe\", which folds to "PIPE\", so the result is
  // false; "\\?\C:\a" gives "C:\a", with ':' second, so it is also false.
  std::u16string rest = text.substr(4, 5);
  for (char16_t &c : rest) c = Fold(c);
  return !(rest.size() >= 2 && rest[1] == u':') && rest != u"PIPE\\";
}

HANDLE OpenDeviceInterface(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES attributes, DWORD flags) {
  std::u16string path(name);
  machine::OpenDeviceRequest body{};
  body.access = access;
  body.flags = ((flags & FILE_FLAG_OVERLAPPED) ? uint32_t{machine::kOverlappedIo} : 0u) |
               (attributes && attributes->bInheritHandle ? uint32_t{machine::kInherit} : 0u);
  body.pathUnits = static_cast<uint32_t>(path.size());
  body.header =
      machine::HeaderFor<machine::OpenDeviceRequest>(machine::Op::OpenDevice, body.pathUnits * sizeof(char16_t));
  // The message is the fixed request followed at once by the path's UTF-16 units, with no
  // terminator; pathUnits carries the length.
  std::vector<uint8_t> message(sizeof body + path.size() * sizeof(char16_t));
  std::memcpy(message.data(), &body, sizeof body);
  std::memcpy(message.data() + sizeof body, path.data(), path.size() * sizeof(char16_t));
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(message.data(), message.size(), reply, &error)) return INVALID_HANDLE_VALUE;
  // A reply with no error but shorter than ObjectReply is reported as ERROR_GEN_FAILURE.
  if (error != 0 || reply.size() < sizeof(machine::ObjectReply)) {
    SetLastError(error != 0 ? error : ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  const auto &opened = *reinterpret_cast<const machine::ObjectReply *>(reply.data());
  auto handle = reinterpret_cast<HANDLE>(opened.handle);
  MachineLink::Get().Remember(handle, machine::ObjectType::File, opened.slot, opened.access);
  std::lock_guard guard(overlappedLock);
  overlappedHandles[handle] = (flags & FILE_FLAG_OVERLAPPED) != 0;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

bool IsOverlappedDevice(HANDLE handle) {
  std::lock_guard guard(overlappedLock);
  auto found = overlappedHandles.find(handle);
  return found != overlappedHandles.end() && found->second;
}

}  // namespace win32
