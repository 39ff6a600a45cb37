// Registry keys: open, create (every missing level), close, delete,
// enumerate subkeys and describe a key. The daemon keeps the tree and each
// process's key handles; a handle carries the view it was opened in.
#include <winreg.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <algorithm>

#include <platform/FaultPlan.h>

#include "MachineLink.h"
#include "NamedObjects.h"
#include "RegistryCall.h"

using namespace win32;
using machine::Op;

namespace {

// The control bit that marks a descriptor as self-relative. The header is 20 bytes: revision,
// padding, the control word, then four 4-byte offsets.
constexpr uint16_t kSelfRelative = 0x8000;
constexpr size_t kDescriptorHeaderBytes = 20;

// The length of a self-relative security descriptor: its header and the
// owner, group and the two lists it points to. 0 when it is not one.
size_t SelfRelativeLength(const uint8_t *descriptor) {
  uint16_t control;
  std::memcpy(&control, descriptor + 2, 2);
  // Anything other than a revision-1, self-relative descriptor gives 0.
  if (descriptor[0] != 1 || !(control & kSelfRelative)) return 0;
  size_t end = kDescriptorHeaderBytes;
  // The offsets, in order, are the owner, the group, the SACL and the DACL. A SID takes 8 bytes
  // plus 4 for each subauthority, and a list's size is the word two bytes into it. For example, an
  // owner at offset 20 with 2 subauthorities ends at 36, and a DACL at 36 whose size is 28 ends at
  // 64. The farthest end wins, whatever order the parts are laid out in.
  for (int part = 0; part < 4; ++part) {
    uint32_t offset;
    std::memcpy(&offset, descriptor + 4 + 4 * part, 4);
    if (offset == 0) continue;
    uint16_t aclBytes;
    std::memcpy(&aclBytes, descriptor + offset + 2, 2);
    size_t length = part < 2 ? 8 + 4 * size_t{descriptor[offset + 1]} : aclBytes;
    end = std::max(end, offset + length);
  }
  return end;
}

// Shared by open and create: flags 0 opens an existing key, and kRegCreate makes every missing
// level.
LONG OpenKey(HKEY parent, const std::u16string &path, DWORD options, REGSAM desired, uint32_t flags,
             const SECURITY_ATTRIBUTES *security, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!parent) return ERROR_INVALID_HANDLE;
  // REG_OPTION_NON_VOLATILE is 0, so an open that passes options 0 gets through this check.
  if (options != REG_OPTION_NON_VOLATILE) {
    Trace("RegCreateKeyExW", "volatile keys, links and backup-restore opens are not implemented");
    return ERROR_CALL_NOT_IMPLEMENTED;
  }
  MachineRequest request;
  auto &body = request.Start<machine::RegOpenKeyRequest>(Op::RegOpenKey);
  body.parent = reinterpret_cast<uint64_t>(parent);
  body.access = desired;
  body.flags = flags;
  body.pathUnits = static_cast<uint32_t>(path.size());
  // The path is sent as raw UTF-16 bytes, and pathUnits counts code units, not bytes.
  request.Append(path.data(), path.size() * 2);
  if (security && security->lpSecurityDescriptor) {
    const auto *descriptor = static_cast<const uint8_t *>(security->lpSecurityDescriptor);
    size_t length = SelfRelativeLength(descriptor);
    // Recorded, not enforced; an absolute descriptor holds pointers that
    // mean nothing to the daemon.
    if (length == 0) Trace("RegCreateKeyExW", "an absolute security descriptor is not recorded");
    // When the length is 0, securityBytes is 0 and nothing is appended, so the key is still opened
    // or created without a descriptor.
    request.body<machine::RegOpenKeyRequest>().securityBytes = static_cast<uint32_t>(length);
    request.Append(descriptor, length);
  }
  LONG error = request.Send();
  if (error != 0) return error;
  const auto &answer = *request.Answer<machine::RegKeyReply>();
  // A reply shorter than RegKeyReply is ERROR_INVALID_DATA, and nothing is written to result or
  // disposition.
  if (request.reply().size() < sizeof(answer)) return ERROR_INVALID_DATA;
  *result = reinterpret_cast<HKEY>(answer.key);
  if (disposition) *disposition = answer.disposition;
  return 0;
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  // A null subKey becomes an empty path.
  return OpenKey(key, TextOf(subKey), options, desired, 0, nullptr, result, nullptr);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  return OpenKey(key, WidenName(subKey), options, desired, 0, nullptr, result, nullptr);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM desired,
                               const SECURITY_ATTRIBUTES *security, PHKEY result, LPDWORD disposition) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  // The planned fault is looked up by the subkey name and checked before any request is sent.
  if (DWORD fault = win32::PlannedFault("RegCreateKeyExW", subKey)) return static_cast<LSTATUS>(fault);
  return OpenKey(key, subKey, options, desired, machine::kRegCreate, security, result, disposition);
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  // A predefined root is never closed; each call opens and closes its own handle to it through
  // CallKey.
  if (IsPredefinedKey(key)) return 0;
  if (!key) return ERROR_INVALID_HANDLE;
  MachineRequest request;
  request.Start<machine::HandleRequest>(Op::RegCloseKey).handle = reinterpret_cast<uint64_t>(key);
  return request.Send();
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  // target holds any opened root until the function returns, which is after Send.
  CallKey target(key);
  if (target.error() != 0) return target.error();
  std::u16string path = subKey;
  MachineRequest request;
  auto &body = request.Start<machine::RegDeleteKeyRequest>(Op::RegDeleteKey);
  body.key = target.handle();
  body.access = desired;
  body.nameUnits = static_cast<uint32_t>(path.size());
  request.Append(path.data(), path.size() * 2);
  return request.Send();
}

// Deletes with access 0 and no reserved value.
LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return RegDeleteKeyExW(key, subKey, 0, 0); }

LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR keyClass,
                             LPDWORD classChars, PFILETIME lastWriteTime) {
  if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
  MachineRequest request;
  LONG error = SendEnumRequest(Op::RegEnumKey, key, index, request);
  if (error != 0) return error;
  const auto &answer = *request.Answer<machine::RegNameReply>();
  // The reply must cover the header and the whole name: a 5-unit name needs sizeof(RegNameReply)
  // plus 10 bytes.
  if (request.reply().size() < sizeof(answer) + size_t{answer.nameUnits} * 2) return ERROR_INVALID_DATA;
  // The buffer must also fit the terminator. A 5-unit name fails with a *nameChars of 5 and
  // succeeds with 6, after which *nameChars is 5. On ERROR_MORE_DATA, *nameChars is left
  // unchanged.
  if (answer.nameUnits + 1 > *nameChars) return ERROR_MORE_DATA;
  std::memcpy(name, request.reply().data() + sizeof(answer), size_t{answer.nameUnits} * 2);
  name[answer.nameUnits] = 0;
  *nameChars = answer.nameUnits;
  // Keys have no class here.
  if (keyClass && classChars && *classChars > 0) keyClass[0] = 0;
  if (classChars) *classChars = 0;
  StoreFileTime(lastWriteTime, answer.lastWriteTime);
  return 0;
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD, LPDWORD subKeys,
                                LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values,
                                LPDWORD maxValueNameChars, LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes,
                                PFILETIME lastWriteTime) {
  CallKey target(key);
  if (target.error() != 0) return target.error();
  MachineRequest request;
  request.Start<machine::HandleRequest>(Op::RegQueryInfoKey).handle = target.handle();
  LONG error = request.Send();
  if (error != 0) return error;
  const auto &answer = *request.Answer<machine::RegInfoReply>();
  if (request.reply().size() < sizeof(answer)) return ERROR_INVALID_DATA;
  // The class comes back as an empty string when there is room for one unit.
  if (keyClass && classChars && *classChars > 0) keyClass[0] = 0;
  const std::pair<LPDWORD, uint32_t> outputs[] = {
      {classChars, 0},
      {subKeys, answer.subKeys},
      {maxSubKeyChars, answer.maxSubKeyUnits},
      {maxClassChars, 0},
      {values, answer.values},
      {maxValueNameChars, answer.maxValueNameUnits},
      {maxValueBytes, answer.maxValueBytes},
      {securityDescriptorBytes, answer.securityBytes},
  };
  // Each output the caller passed is written, and both class counts are 0.
  for (const auto &[out, value] : outputs)
    if (out) *out = value;
  StoreFileTime(lastWriteTime, answer.lastWriteTime);
  return 0;
}
}
