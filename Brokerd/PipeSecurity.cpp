/*
 * Replaces a pipe's DACL with one built from the fixed grant table. Each grant becomes a SID under
 * the NT authority and an explicit access entry, the entries are merged into a new ACL, and that
 * ACL is set on the pipe as a kernel object. The SIDs and the ACL are freed on the success path
 * and on every failure path.
 */
#include "PipeSecurity.h"

#include <accctrl.h>
#include <aclapi.h>
#include <securitybaseapi.h>

namespace {

constexpr DWORD kAuthenticatedUsersRid = 11;

struct Grant {
  // rid0 and rid1 are the sub-authorities, and count says how many of them the SID uses (1 or 2 in
  // the table).
  DWORD rid0;
  DWORD rid1;
  BYTE count;
  DWORD access;
};

// The DACL is built from these entries alone, not merged into the pipe's
// default (which lets Everyone read).
const Grant kGrants[] = {
    {SECURITY_LOCAL_SYSTEM_RID, 0, 1, FILE_ALL_ACCESS},
    {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2, FILE_ALL_ACCESS},
    {kAuthenticatedUsersRid, 0, 1, FILE_GENERIC_READ | FILE_GENERIC_WRITE},
};
constexpr ULONG kGrantCount = sizeof(kGrants) / sizeof(kGrants[0]);

}  // namespace

HRESULT SetPipeDacl(HANDLE pipe) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sids[kGrantCount] = {};
  EXPLICIT_ACCESS_W entries[kGrantCount] = {};
  HRESULT result = 0;
  // Stops at the first SID that cannot be allocated; the SIDs made before it are freed at the end.
  for (ULONG i = 0; i < kGrantCount && result == 0; ++i) {
    const Grant &grant = kGrants[i];
    if (!AllocateAndInitializeSid(&nt, grant.count, grant.rid0, grant.rid1, 0, 0, 0, 0, 0, 0, &sids[i])) {
      result = E_FAIL;
      break;
    }
    entries[i].grfAccessPermissions = grant.access;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = NO_INHERITANCE;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  PACL dacl = nullptr;
  // No old ACL is passed, so the new ACL holds only the table's entries.
  if (result == 0 && SetEntriesInAclW(kGrantCount, entries, nullptr, &dacl) != ERROR_SUCCESS) result = E_FAIL;
  // Only the DACL is replaced; the owner, the group and the SACL stay as they were.
  if (result == 0 && SetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                     nullptr) != ERROR_SUCCESS)
    result = E_FAIL;
  if (dacl) LocalFree(dacl);
  for (PSID sid : sids)
    if (sid) FreeSid(sid);
  return result;
}
