// The owner and DACL of files and folders on the machine's drive, by name
// (SE_FILE_OBJECT in the named security calls). They are recorded with the
// file itself, in an extended attribute of its host file, so a record goes
// with its file when it is deleted and a new file of the same name starts
// without one; like the registry's, they are recorded, not enforced. A file
// without a record reads back the default: the administrators as owner,
// full access for the administrators and the system, read and execute for
// the users. A folder made by CreateDirectoryW records its creator's default
// owner (the administrators for an administrator, else the account itself),
// as Windows gives a new object its creator's token owner.
#pragma once

#include <winnt.h>
#include <securitybaseapi.h>

#include <string>

namespace win32 {

// info: OWNER_SECURITY_INFORMATION and DACL_SECURITY_INFORMATION.
DWORD GetFileObjectSecurity(LPCWSTR name, SECURITY_INFORMATION info, PSID *owner, PACL *dacl,
                            PSECURITY_DESCRIPTOR *descriptor);
// info: OWNER_SECURITY_INFORMATION and DACL_SECURITY_INFORMATION, with
// PROTECTED_ or UNPROTECTED_DACL_SECURITY_INFORMATION. An owner the
// caller's token does not hold is ERROR_INVALID_OWNER, as on Windows.
DWORD SetFileObjectSecurity(LPCWSTR name, SECURITY_INFORMATION info, PSID owner, PACL dacl);
// Records the creator's default owner on a folder this process just made.
void RecordCreatorOwner(const std::string &hostPath);

}  // namespace win32
