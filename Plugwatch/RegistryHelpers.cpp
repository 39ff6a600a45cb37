/*
 * Reads program paths and text values from the driver key, builds the security API's object names
 * for registry keys, merges one access entry into a key's DACL, and reads the current time.
 * Failures come back as HRESULTs: 0 on success, else E_FAIL or the registry read's own code.
 */
#include "RegistryHelpers.h"

#include <aclapi.h>

#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace Plugwatch {

bool ReadText(const VN::RCPtr<VN::LRegistryKey> &key, const VN::StringW &name, VN::StringW &out, HRESULT &result) {
  VN::VariantEx value;
  result = key->QueryValue(name, value);
  if (result < 0) return false;
  if (value.GetType() != 9) {
    result = E_FAIL;
    return false;
  }
  out.AssignNarrow(value.GetString(), -1);
  return true;
}

HRESULT GetAppPathFromRegistry(bool use64BitView, const VN::StringW &valueName, VN::StringW &path) {
  using namespace VN::RegistryLayout;
  // The alternate view is the one that is not the program's own.
  const bool alternate = use64BitView == VN::LRegistryKey::IsWow64();
  auto key = VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath), alternate);
  VN::StringW folder, file;
  HRESULT result = E_FAIL;
  // The short-circuit reads the file name only after the folder was read, and result carries the
  // first failure.
  if (!ReadText(key, VN::StringW(kSoftwarePathValue), folder, result) || !ReadText(key, valueName, file, result))
    return result;
  std::u16string text(folder.GetChars());
  while (!text.empty() && text.back() == u'\\') text.pop_back();
  // Trailing backslashes were trimmed, so the folder "C:\Pkg\\" and the file "tool.exe" give
  // "C:\Pkg\tool.exe" with one separator.
  path = VN::StringW((text + u"\\" + file.GetChars()).c_str());
  return 0;
}

VN::StringW RegistryRootObjectPrefix(int root) {
  static const WCHAR *const kPrefixes[] = {u"CLASSES_ROOT\\", u"CURRENT_USER\\", u"MACHINE\\", u"USERS\\"};
  // A root outside 0 to 3 gives an empty prefix, which leaves the bare path as the object name.
  return VN::StringW(root >= 0 && root < 4 ? kPrefixes[root] : u"");
}

HRESULT GrantEveryoneFullAccess(int root, const VN::StringW &path) {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &users))
    return E_FAIL;
  VN::StringW objectName = RegistryRootObjectPrefix(root) + path;
  PACL dacl = nullptr, merged = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // dacl points into descriptor, so only descriptor is freed below and never dacl itself.
  DWORD error = GetNamedSecurityInfoW(objectName.GetChars(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &descriptor);
  if (error == ERROR_SUCCESS) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = KEY_READ | KEY_WRITE;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(users);
    // SetEntriesInAclW allocates a new list from the key's current DACL plus the entry, leaving
    // the old one untouched.
    error = SetEntriesInAclW(1, &entry, dacl, &merged);
  }
  if (error == ERROR_SUCCESS) {
    std::u16string name(objectName.GetChars());
    // The name is copied into a mutable buffer because SetNamedSecurityInfoW takes a non-const
    // name.
    error = SetNamedSecurityInfoW(name.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged,
                                  nullptr);
  }
  // Each pointer is non-null only when its call succeeded, so these frees run on every path
  // without double frees.
  if (merged) LocalFree(merged);
  if (descriptor) LocalFree(descriptor);
  FreeSid(users);
  return error == ERROR_SUCCESS ? 0 : E_FAIL;
}

int64_t GetCurrentFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Joins the two 32-bit halves into one 64-bit count.
  return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

}  // namespace Plugwatch
