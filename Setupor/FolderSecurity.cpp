/*
 * Builds the SIDs of the administrators, the local system and the users, makes a new DACL from
 * them whose entries every folder and file below inherits, and sets it, protected, on the folder
 * with the administrators as owner. Each NtSid frees its SID when RestrictToAdministrators
 * returns.
 */
#include "FolderSecurity.h"

#include <aclapi.h>

namespace Setupor {

namespace {

// A SID of the NT authority, freed with the object.
class NtSid {
 public:
  NtSid(BYTE count, DWORD first, DWORD second = 0) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    // On failure sid_ is null, so the destructor skips FreeSid and the caller returns
    // GetLastError.
    if (!AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, &sid_)) sid_ = nullptr;
  }
  ~NtSid() {
    if (sid_) FreeSid(sid_);
  }
  NtSid(const NtSid &) = delete;
  NtSid &operator=(const NtSid &) = delete;
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// SET_ACCESS replaces the trustee's rights; the SID goes in the name field, as TRUSTEE_IS_SID
// requires.
EXPLICIT_ACCESS_W Entry(PSID sid, DWORD rights) {
  return {rights,
          SET_ACCESS,
          SUB_CONTAINERS_AND_OBJECTS_INHERIT,
          {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_WELL_KNOWN_GROUP, static_cast<LPWSTR>(sid)}};
}

}  // namespace

DWORD RestrictToAdministrators(const std::u16string &folder) {
  NtSid administrators(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  NtSid system(1, SECURITY_LOCAL_SYSTEM_RID);
  NtSid users(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
  if (!administrators.get() || !system.get() || !users.get()) return GetLastError();
  EXPLICIT_ACCESS_W entries[] = {Entry(administrators.get(), FILE_ALL_ACCESS), Entry(system.get(), FILE_ALL_ACCESS),
                                 Entry(users.get(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)};
  PACL dacl = nullptr;
  if (DWORD error = SetEntriesInAclW(3, entries, nullptr, &dacl)) return error;
  std::u16string name = folder;
  // SetNamedSecurityInfoW takes a writable name, hence the copy of the folder text.
  DWORD error = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      administrators.get(), nullptr, dacl, nullptr);
  LocalFree(dacl);
  return error;
}

}  // namespace Setupor
