// Security identifiers, access-control lists and self-relative security
// descriptors, with the calls that build and read them. The structures keep
// their Windows binary layouts, since ACLs travel as bytes.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

typedef DWORD ACCESS_MASK, *PACCESS_MASK;
typedef DWORD SECURITY_INFORMATION, *PSECURITY_INFORMATION;
typedef PVOID PSID;
typedef PVOID PSECURITY_DESCRIPTOR;
typedef WORD SECURITY_DESCRIPTOR_CONTROL;

// The six bytes read as one big-endian number, so the small authorities below sit in the last
// byte.
typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

// SubAuthority really has SubAuthorityCount entries: a SID takes 8 + 4 × count bytes, e.g. 16 for
// S-1-5-32-544 with its two.
typedef struct _SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
} SID;

// AclSize counts the 8-byte header and every entry; the AceCount entries follow back to back, each
// stepped over by its AceSize.
typedef struct _ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
} ACL, *PACL;

typedef struct _ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
} ACE_HEADER, *PACE_HEADER;

// SidStart is the first DWORD of the trustee's SID, which runs past the structure, so AceSize is 8
// plus the SID's length, e.g. 8 + 12 = 20 for S-1-1-0.
typedef struct _ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE, ACCESS_DENIED_ACE, *PACCESS_DENIED_ACE;

// Owner, Group, Sacl and Dacl are byte offsets from the descriptor's start, 0 for an absent part.
typedef struct _SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
} SECURITY_DESCRIPTOR_RELATIVE, *PISECURITY_DESCRIPTOR_RELATIVE;

static_assert(sizeof(SID) == 12 && offsetof(SID, SubAuthority) == 8);
static_assert(sizeof(ACL) == 8 && sizeof(ACE_HEADER) == 4 && sizeof(ACCESS_ALLOWED_ACE) == 12);
// 1 + 1 + 2 bytes, then four 4-byte offsets at 4, 8, 12 and 16, ending at 20.
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20 && offsetof(SECURITY_DESCRIPTOR_RELATIVE, Dacl) == 16);

#define SID_REVISION 1
// At most 15 sub-authorities, so a SID is never longer than 8 + 4 × 15 = 68 bytes.
#define SID_MAX_SUB_AUTHORITIES 15
#define ACL_REVISION 2
#define SECURITY_DESCRIPTOR_REVISION 1

#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
// AceFlags bits: files inherit OBJECT_INHERIT_ACE entries and folders CONTAINER_INHERIT_ACE ones;
// VALID_INHERIT_FLAGS covers these four bits and 0x10.
#define OBJECT_INHERIT_ACE 0x1
#define CONTAINER_INHERIT_ACE 0x2
#define NO_PROPAGATE_INHERIT_ACE 0x4
#define INHERIT_ONLY_ACE 0x8
#define VALID_INHERIT_FLAGS 0x1F

#define SE_OWNER_DEFAULTED 0x0001
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_PROTECTED 0x1000
#define SE_SELF_RELATIVE 0x8000

#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L

// With a RID these make the well-known SIDs: WORLD and SECURITY_WORLD_RID give S-1-1-0, NT and the
// 0x12 local system RID give S-1-5-18, NT with 0x20 then 0x220 gives S-1-5-32-544.
#define SECURITY_NULL_SID_AUTHORITY \
  { 0, 0, 0, 0, 0, 0 }
#define SECURITY_WORLD_SID_AUTHORITY \
  { 0, 0, 0, 0, 0, 1 }
#define SECURITY_NT_AUTHORITY \
  { 0, 0, 0, 0, 0, 5 }
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_ANONYMOUS_LOGON_RID 0x00000007L
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L

#define FILE_ALL_ACCESS 0x001F01FFL
#define FILE_GENERIC_READ 0x00120089L
#define FILE_GENERIC_WRITE 0x00120116L
#define FILE_GENERIC_EXECUTE 0x001200A0L
#define FILE_READ_ATTRIBUTES 0x00000080L
#define MAXIMUM_ALLOWED 0x02000000L

#define SECURITY_AUTHENTICATED_USER_RID 0x0000000BL
#define SECURITY_INTERACTIVE_RID 0x00000004L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L
#define SE_DACL_DEFAULTED 0x0008

// Access tokens: their rights, kinds and impersonation levels.
#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080
#define TOKEN_ADJUST_SESSIONID 0x0100
// TOKEN_READ is 0x20000 plus TOKEN_QUERY, TOKEN_WRITE is 0x20000 plus the three TOKEN_ADJUST_ bits
// 0x20, 0x40 and 0x80, and TOKEN_ALL_ACCESS is 0xF0000 plus all nine bits above, 0x1FF.
#define TOKEN_READ 0x00020008L
#define TOKEN_WRITE 0x000200E0L
#define TOKEN_EXECUTE 0x00020000L
#define TOKEN_ALL_ACCESS 0x000F01FFL

typedef enum _SECURITY_IMPERSONATION_LEVEL {
  SecurityAnonymous,
  SecurityIdentification,
  SecurityImpersonation,
  SecurityDelegation
} SECURITY_IMPERSONATION_LEVEL, *PSECURITY_IMPERSONATION_LEVEL;

// Starts at 1, so a zeroed TOKEN_TYPE names neither kind.
typedef enum _TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation } TOKEN_TYPE, *PTOKEN_TYPE;

// The absolute form, which points at its parts.
typedef struct _SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
} SECURITY_DESCRIPTOR, *PISECURITY_DESCRIPTOR;
// 1 + 1 + 2 bytes padded to 8, then four 8-byte pointers at 8, 16, 24 and 32, for 40.
static_assert(sizeof(SECURITY_DESCRIPTOR) == 40 && offsetof(SECURITY_DESCRIPTOR, Dacl) == 32);
// The least room InitializeSecurityDescriptor needs: the 40-byte absolute form.
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))

extern "C" {
// Only the first subAuthorityCount of the eight values enter the new SID, e.g. 2 with 0x20 and
// 0x220 for the administrators alias; FreeSid releases it.
WINBASEAPI BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                                                DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                                                DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                                                DWORD subAuthority6, DWORD subAuthority7, PSID *sid);
WINBASEAPI PVOID WINAPI FreeSid(PSID sid);
// A new token of the same account and session; the source handle needs
// TOKEN_DUPLICATE. A primary token ignores the level.
WINBASEAPI BOOL WINAPI DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess,
                                        LPSECURITY_ATTRIBUTES tokenAttributes,
                                        SECURITY_IMPERSONATION_LEVEL impersonationLevel, TOKEN_TYPE tokenType,
                                        PHANDLE newToken);
// 8 + 4 × SubAuthorityCount bytes.
WINBASEAPI DWORD WINAPI GetLengthSid(PSID sid);
WINBASEAPI BOOL WINAPI IsValidSid(PSID sid);
WINBASEAPI BOOL WINAPI EqualSid(PSID sid1, PSID sid2);
WINBASEAPI BOOL WINAPI IsValidAcl(PACL acl);
WINBASEAPI BOOL WINAPI GetAce(PACL acl, DWORD index, LPVOID *ace);
WINBASEAPI BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
WINBASEAPI BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                                 BOOL daclDefaulted);
}
