// The security of objects by name. Registry keys ("MACHINE\Software\..."):
// the name is opened through the caller's view as RegOpenKeyExW opens it,
// and the daemon records the DACL on the key (recorded, not enforced). A key
// without a recorded DACL reads back the default one: full access for the
// administrators and the system, read access for the users. Files and
// folders ("C:\..."): their owner and DACL, kept with the file
// (FileSecurity.h).
#include <aclapi.h>
#include <fileapi.h>
#include <winreg.h>
#include <winerror.h>

#include <string_view>

#include <machine/Acl.h>

#include "MachineLink.h"
#include "FileSecurity.h"
#include "RegistryCall.h"
#include "SecurityDescriptor.h"

using namespace win32;
using machine::Op;

namespace {

struct ObjectRoot {
  std::u16string_view prefix;
  HKEY key;
};

// The predefined key and the path below it that an object name names.
bool SplitObjectName(LPCWSTR name, HKEY &root, std::u16string &path) {
  static const ObjectRoot kRoots[] = {{u"CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
                                      {u"CURRENT_USER\\", HKEY_CURRENT_USER},
                                      {u"MACHINE\\", HKEY_LOCAL_MACHINE},
                                      {u"USERS\\", HKEY_USERS}};
  std::u16string_view text(name);
  for (const ObjectRoot &candidate : kRoots) {
    if (text.size() < candidate.prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < candidate.prefix.size() && same; ++i) {
      char16_t c = text[i] >= u'a' && text[i] <= u'z' ? static_cast<char16_t>(text[i] - 32) : text[i];
      same = c == candidate.prefix[i];
    }
    if (!same) continue;
    root = candidate.key;
    path = text.substr(candidate.prefix.size());
    return true;
  }
  return false;
}

std::vector<uint8_t> DefaultKeyAcl() {
  using machine::MakeSid;
  constexpr BYTE kInherit = CONTAINER_INHERIT_ACE;
  return machine::BuildAcl({{ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, MakeSid(5, {32, 544})},
                            {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_ALL_ACCESS, MakeSid(5, {18})},
                            {ACCESS_ALLOWED_ACE_TYPE, kInherit, KEY_READ, MakeSid(5, {32, 545})}});
}

// Only the DACL of registry keys is kept; other objects and parts are refused.
DWORD CheckRequest(const char *function, LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, HKEY &root,
                   std::u16string &path) {
  if (!name) return ERROR_INVALID_PARAMETER;
  if (type != SE_REGISTRY_KEY)
    return NotImplementedError(function, "only registry keys and files are named objects here");
  if (info != DACL_SECURITY_INFORMATION) return NotImplementedError(function, "only the DACL is kept");
  return SplitObjectName(name, root, path) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

}  // namespace

extern "C" {

DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR objectName, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID *owner,
                                   PSID *group, PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *descriptor) {
  for (PSID *sid : {owner, group})
    if (sid) *sid = nullptr;
  for (PACL *acl : {dacl, sacl})
    if (acl) *acl = nullptr;
  if (!descriptor) return ERROR_INVALID_PARAMETER;
  *descriptor = nullptr;
  if (type == SE_FILE_OBJECT) return GetFileObjectSecurity(objectName, info, owner, dacl, descriptor);
  HKEY root = nullptr, key = nullptr;
  std::u16string path;
  if (DWORD error = CheckRequest("GetNamedSecurityInfoW", objectName, type, info, root, path)) return error;
  if (LONG error = RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL, &key)) return static_cast<DWORD>(error);
  MachineRequest request;
  request.Start<machine::HandleRequest>(Op::RegGetSecurity).handle = reinterpret_cast<uint64_t>(key);
  LONG error = request.Send();
  RegCloseKey(key);
  if (error != 0) return static_cast<DWORD>(error);
  const auto &answer = *request.Answer<machine::RegSecurityReply>();
  if (request.reply().size() < sizeof(answer) + answer.securityBytes) return ERROR_INVALID_DATA;
  std::vector<uint8_t> acl;
  if (answer.securityBytes == 0) {
    acl = DefaultKeyAcl();
  } else if (DWORD bad = DescriptorDacl(request.reply().data() + sizeof(answer), acl)) {
    return bad;
  }
  return NewDaclDescriptor(acl, descriptor, dacl);
}

DWORD WINAPI SetNamedSecurityInfoW(LPWSTR objectName, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner, PSID,
                                   PACL dacl, PACL) {
  if (type == SE_FILE_OBJECT) return SetFileObjectSecurity(objectName, info, owner, dacl);
  HKEY root = nullptr, key = nullptr;
  std::u16string path;
  if (DWORD error = CheckRequest("SetNamedSecurityInfoW", objectName, type, info, root, path)) return error;
  if (!dacl) return NotImplementedError("SetNamedSecurityInfoW", "a null DACL (access for everyone) is not supported");
  std::vector<uint8_t> acl;
  if (DWORD error = AclBytes(dacl, acl)) return error;
  if (LONG error = RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC, &key)) return static_cast<DWORD>(error);
  std::vector<uint8_t> descriptor = SelfRelativeDacl(acl);
  MachineRequest request;
  auto &body = request.Start<machine::RegSetSecurityRequest>(Op::RegSetSecurity);
  body.key = reinterpret_cast<uint64_t>(key);
  body.securityBytes = static_cast<uint32_t>(descriptor.size());
  request.Append(descriptor.data(), descriptor.size());
  LONG error = request.Send();
  RegCloseKey(key);
  return static_cast<DWORD>(error);
}

}  // extern "C"
