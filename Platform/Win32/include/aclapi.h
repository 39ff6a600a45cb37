// Reading and changing the security of objects by handle or by name, and
// building ACLs from explicit access entries.
#pragma once

#include <winnt.h>
#include <accctrl.h>
#include <securitybaseapi.h>

extern "C" {
WINBASEAPI DWORD WINAPI SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL *newAcl);
WINBASEAPI DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION information,
                                        PSID *owner, PSID *group, PACL *dacl, PACL *sacl,
                                        PSECURITY_DESCRIPTOR *securityDescriptor);
WINBASEAPI DWORD WINAPI SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION information,
                                        PSID owner, PSID group, PACL dacl, PACL sacl);
// Registry keys by object name: "CLASSES_ROOT\...", "CURRENT_USER\...",
// "MACHINE\..." or "USERS\..." (the DACL); files and folders by path (the
// owner and the DACL).
WINBASEAPI DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR objectName, SE_OBJECT_TYPE objectType,
                                              SECURITY_INFORMATION information, PSID *owner, PSID *group, PACL *dacl,
                                              PACL *sacl, PSECURITY_DESCRIPTOR *securityDescriptor);
WINBASEAPI DWORD WINAPI SetNamedSecurityInfoW(LPWSTR objectName, SE_OBJECT_TYPE objectType,
                                              SECURITY_INFORMATION information, PSID owner, PSID group, PACL dacl,
                                              PACL sacl);
}
