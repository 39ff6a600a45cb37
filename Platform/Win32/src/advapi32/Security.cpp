// SIDs, ACLs, security descriptors and the DACL of pipes. A pipe's DACL is
// kept by the daemon on the pipe, so every process (and a test) reads back
// what was set, and the daemon checks every client's open against it.
#include <aclapi.h>
#include <errhandlingapi.h>
#include <winbase.h>
#include <winerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <machine/Acl.h>

#include "MachineLink.h"
#include "Pipe.h"
#include "SecurityDescriptor.h"

using namespace win32;
using machine::AceEntry;
using machine::BuildAcl;
using machine::ParseAcl;
using machine::SidBytes;

namespace {

// Reads AclSize from the header with memcpy, so the ACL need not be aligned. Every parse below is
// bounded by this size, the one the caller's header claims.
size_t AclSizeOf(const void *acl) {
  ACL header;
  std::memcpy(&header, acl, sizeof(header));
  return header.AclSize;
}

// Only the DACL of a pipe is kept; other objects and parts are refused.
DWORD CheckPipeDaclRequest(const char *function, HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info) {
  // A non-pipe handle the daemon knows gets the not-implemented error; one it does not know gets
  // ERROR_INVALID_HANDLE.
  if (!IsPipeHandle(handle)) {
    HandleTarget target;
    if (!MachineLink::Get().Resolve(handle, machine::ObjectType::None, target)) return ERROR_INVALID_HANDLE;
    return NotImplementedError(function, "only the security of pipes is kept");
  }
  // A pipe may be named either as a kernel object or as a file object.
  if (type != SE_KERNEL_OBJECT && type != SE_FILE_OBJECT)
    return NotImplementedError(function, "object type not supported");
  if (info != DACL_SECURITY_INFORMATION) return NotImplementedError(function, "only the DACL is kept");
  return ERROR_SUCCESS;
}

// Explicit entries applied to an ACL as Windows merges them: a grant adds to
// the trustee's allowed entry of the same inheritance, a set replaces the
// trustee's entries, a deny goes before the allowed entries, a revoke removes
// the trustee.
DWORD Apply(const EXPLICIT_ACCESS_W &entry, std::vector<AceEntry> &aces) {
  if (entry.Trustee.TrusteeForm != TRUSTEE_IS_SID || entry.Trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE)
    return NotImplementedError("SetEntriesInAclW", "only trustees given by SID are supported");
  auto sid = SidBytes(entry.Trustee.ptstrName);
  if (!sid) return ERROR_INVALID_SID;
  // Only the inheritance bits in VALID_INHERIT_FLAGS are kept, and they take part in matching a
  // grant.
  BYTE flags = static_cast<BYTE>(entry.grfInheritance & VALID_INHERIT_FLAGS);
  // A set or revoke removes every entry for the SID, allowed or denied, whatever its flags.
  auto removeTrustee = [&] { std::erase_if(aces, [&](const AceEntry &ace) { return ace.sid == *sid; }); };
  switch (entry.grfAccessMode) {
    case GRANT_ACCESS: {
      // Example: grants of 0x1 then 0x2 to one SID with the same flags leave one allowed entry
      // with mask 0x3; with different flags they leave two entries.
      auto found = std::find_if(aces.begin(), aces.end(), [&](const AceEntry &ace) {
        return ace.type == ACCESS_ALLOWED_ACE_TYPE && ace.flags == flags && ace.sid == *sid;
      });
      if (found != aces.end())
        found->mask |= entry.grfAccessPermissions;
      else
        aces.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, entry.grfAccessPermissions, *sid});
      return ERROR_SUCCESS;
    }
    case SET_ACCESS:
      removeTrustee();
      aces.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, entry.grfAccessPermissions, *sid});
      return ERROR_SUCCESS;
    case DENY_ACCESS: {
      // The deny lands before the first allowed entry, so after any denied entries that precede
      // it; with no allowed entry it goes at the end.
      auto firstAllowed = std::find_if(aces.begin(), aces.end(),
                                       [](const AceEntry &ace) { return ace.type == ACCESS_ALLOWED_ACE_TYPE; });
      aces.insert(firstAllowed, {ACCESS_DENIED_ACE_TYPE, flags, entry.grfAccessPermissions, *sid});
      return ERROR_SUCCESS;
    }
    case REVOKE_ACCESS:
      removeTrustee();
      return ERROR_SUCCESS;
    // Any other mode, including the audit ones, is refused.
    default:
      return NotImplementedError("SetEntriesInAclW", "audit entries are not supported");
  }
}

}  // namespace

namespace win32 {

// Revision and control are read through the self-relative layout, whose leading fields match the
// absolute one. SE_SELF_RELATIVE then decides whether the DACL is found by offset from the start
// or by pointer. No DACL present gives an empty acl and success; a present but null DACL is
// refused. The ACL is parsed and rebuilt, so the result is in BuildAcl's form.
DWORD DescriptorDacl(const void *descriptor, std::vector<uint8_t> &acl) {
  acl.clear();
  const auto *raw = static_cast<const uint8_t *>(descriptor);
  SECURITY_DESCRIPTOR_RELATIVE relative;
  std::memcpy(&relative, raw, sizeof(relative));
  if (relative.Revision != SECURITY_DESCRIPTOR_REVISION) return ERROR_INVALID_SECURITY_DESCR;
  if (!(relative.Control & SE_DACL_PRESENT)) return ERROR_SUCCESS;
  const void *dacl = nullptr;
  if (relative.Control & SE_SELF_RELATIVE) {
    dacl = relative.Dacl ? raw + relative.Dacl : nullptr;
  } else {
    SECURITY_DESCRIPTOR absolute;
    std::memcpy(&absolute, raw, sizeof(absolute));
    dacl = absolute.Dacl;
  }
  if (!dacl) return NotImplementedError("CreateNamedPipeW", "a null DACL (access for everyone) is not supported");
  auto parsed = ParseAcl(dacl, AclSizeOf(dacl));
  if (!parsed) return ERROR_INVALID_ACL;
  acl = BuildAcl(*parsed);
  return ERROR_SUCCESS;
}

// An empty acl gives a bare header with no DACL present.
std::vector<uint8_t> SelfRelativeDacl(const std::vector<uint8_t> &acl) { return SelfRelativeDescriptor({}, acl, 0); }

// Lays out the header, the owner, then the ACL, with Owner and Dacl as offsets from the start;
// group and SACL stay 0. Example: a 20-byte header, a 12-byte owner and a 28-byte ACL give Owner
// 20, Dacl 32 and 60 bytes in all.
std::vector<uint8_t> SelfRelativeDescriptor(const std::vector<uint8_t> &owner, const std::vector<uint8_t> &acl,
                                            SECURITY_DESCRIPTOR_CONTROL control) {
  const size_t header = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  std::vector<uint8_t> bytes(header + owner.size() + acl.size());
  SECURITY_DESCRIPTOR_RELATIVE relative{};
  relative.Revision = SECURITY_DESCRIPTOR_REVISION;
  relative.Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(SE_SELF_RELATIVE | control);
  if (!owner.empty()) relative.Owner = static_cast<DWORD>(header);
  if (!acl.empty()) {
    relative.Control |= SE_DACL_PRESENT;
    relative.Dacl = static_cast<DWORD>(header + owner.size());
  }
  std::memcpy(bytes.data(), &relative, header);
  if (!owner.empty()) std::memcpy(bytes.data() + header, owner.data(), owner.size());
  if (!acl.empty()) std::memcpy(bytes.data() + header + owner.size(), acl.data(), acl.size());
  return bytes;
}

DWORD NewDescriptor(const std::vector<uint8_t> &bytes, PSECURITY_DESCRIPTOR *descriptor, PSID *owner, PACL *dacl) {
  // LPTR zeroes the block, and the caller frees it with LocalFree. The owner and DACL pointers
  // handed back point into it, so they last only as long as it does.
  auto *out = static_cast<uint8_t *>(LocalAlloc(LPTR, bytes.size()));
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(out, bytes.data(), bytes.size());
  SECURITY_DESCRIPTOR_RELATIVE relative;
  std::memcpy(&relative, out, sizeof(relative));
  *descriptor = out;
  // An offset of 0 means the part is absent, since no part can start inside the header.
  if (owner) *owner = relative.Owner ? out + relative.Owner : nullptr;
  if (dacl) *dacl = relative.Dacl ? reinterpret_cast<PACL>(out + relative.Dacl) : nullptr;
  return ERROR_SUCCESS;
}

DWORD NewDaclDescriptor(const std::vector<uint8_t> &acl, PSECURITY_DESCRIPTOR *descriptor, PACL *dacl) {
  return NewDescriptor(SelfRelativeDacl(acl), descriptor, nullptr, dacl);
}

// Parsing and rebuilding both checks the caller's ACL and gives the canonical bytes that are
// stored or sent.
DWORD AclBytes(PACL dacl, std::vector<uint8_t> &bytes) {
  auto parsed = ParseAcl(dacl, AclSizeOf(dacl));
  if (!parsed) return ERROR_INVALID_ACL;
  bytes = BuildAcl(*parsed);
  return ERROR_SUCCESS;
}

}  // namespace win32

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  // A zero-byte request allocates one byte so that success gives a non-null block. Flags other
  // than LMEM_ZEROINIT are ignored, so the block is malloc memory that LocalFree frees.
  void *memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

// Returns null, which callers read as success.
HLOCAL WINAPI LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID *sid) {
  // A SID has one to eight subauthorities; only the first count of s0 to s7 are stored.
  if (!authority || !sid || count == 0 || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  // The SID is the revision and count bytes, the six-byte authority, then four bytes per
  // subauthority; with count 2 that is 8 + 8 = 16 bytes. It is malloc'd so that FreeSid releases
  // it.
  auto *out = static_cast<uint8_t *>(std::malloc(8 + 4 * size_t{count}));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  out[0] = SID_REVISION;
  out[1] = count;
  std::memcpy(out + 2, authority->Value, 6);
  std::memcpy(out + 8, subs, 4 * size_t{count});
  *sid = out;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

BOOL WINAPI IsValidSid(PSID sid) { return SidBytes(sid).has_value(); }

DWORD WINAPI GetLengthSid(PSID sid) {
  auto bytes = SidBytes(sid);
  return bytes ? static_cast<DWORD>(bytes->size()) : 0;
}

BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
  auto a = SidBytes(sid1), b = SidBytes(sid2);
  // The last error is cleared even when a SID is invalid, and an invalid SID makes the two
  // unequal.
  SetLastError(ERROR_SUCCESS);
  return a && b && *a == *b;
}

// Null is refused before AclSizeOf reads a header.
BOOL WINAPI IsValidAcl(PACL acl) { return acl && ParseAcl(acl, AclSizeOf(acl)).has_value(); }

BOOL WINAPI GetAce(PACL acl, DWORD index, LPVOID *ace) {
  auto entries = acl ? ParseAcl(acl, AclSizeOf(acl)) : std::nullopt;
  // The parse bounds index, so the walk below stays within the entries it checked.
  if (!entries || index >= entries->size() || !ace) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Entries may be longer than their SID; their own sizes (checked by the
  // parse) lead from one to the next.
  auto *at = reinterpret_cast<uint8_t *>(acl) + sizeof(ACL);
  for (DWORD i = 0; i < index; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, at, sizeof(header));
    at += header.AceSize;
  }
  *ace = at;
  return TRUE;
}

DWORD WINAPI SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL *newAcl) {
  // A null array is allowed with a count of 0; the result is then oldAcl's entries rebuilt, or
  // none.
  if (!newAcl || (count && !entries)) return ERROR_INVALID_PARAMETER;
  std::vector<AceEntry> aces;
  if (oldAcl) {
    auto parsed = ParseAcl(oldAcl, AclSizeOf(oldAcl));
    if (!parsed) return ERROR_INVALID_ACL;
    aces = std::move(*parsed);
  }
  // Entries apply in order, each to the result of the last; the first failure returns before
  // anything is allocated.
  for (ULONG i = 0; i < count; ++i)
    if (DWORD error = Apply(entries[i], aces)) return error;
  std::vector<uint8_t> bytes = BuildAcl(aces);
  // AclSize is a 16-bit field, so a larger ACL cannot be described.
  if (bytes.size() > 0xFFFF) return ERROR_INVALID_PARAMETER;
  // The caller frees the new ACL with LocalFree.
  void *out = LocalAlloc(LMEM_FIXED, bytes.size());
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(out, bytes.data(), bytes.size());
  *newAcl = static_cast<PACL>(out);
  return ERROR_SUCCESS;
}

// Only the one revision is accepted; the descriptor becomes absolute, with no control bits and
// every part null.
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  *static_cast<SECURITY_DESCRIPTOR *>(descriptor) = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0, 0, nullptr,
                                                                        nullptr, nullptr, nullptr};
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) {
  auto &absolute = *static_cast<SECURITY_DESCRIPTOR *>(descriptor);
  // Only an absolute descriptor can be changed, since a self-relative one holds offsets rather
  // than pointers.
  if (absolute.Revision != SECURITY_DESCRIPTOR_REVISION || (absolute.Control & SE_SELF_RELATIVE)) {
    SetLastError(absolute.Revision != SECURITY_DESCRIPTOR_REVISION ? ERROR_UNKNOWN_REVISION
                                                                   : ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  // Both DACL bits are cleared first, so a call with present FALSE leaves neither set, and
  // defaulted counts only when present is set.
  absolute.Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (present) absolute.Control |= SE_DACL_PRESENT | (defaulted ? SE_DACL_DEFAULTED : 0);
  absolute.Dacl = present ? dacl : nullptr;
  return TRUE;
}

DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID *owner, PSID *group,
                             PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *descriptor) {
  // Outputs are nulled before any check, so each failure leaves them null; the owner, group and
  // SACL stay null even on success.
  if (owner) *owner = nullptr;
  if (group) *group = nullptr;
  if (sacl) *sacl = nullptr;
  if (dacl) *dacl = nullptr;
  if (!descriptor) return ERROR_INVALID_PARAMETER;
  *descriptor = nullptr;
  if (DWORD error = CheckPipeDaclRequest("GetSecurityInfo", handle, type, info)) return error;
  std::vector<uint8_t> acl;
  DWORD error = 0;
  if (!GetPipeAcl(handle, acl, &error)) return error;
  return NewDaclDescriptor(acl, descriptor, dacl);
}

DWORD WINAPI SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID, PSID, PACL dacl,
                             PACL) {
  if (DWORD error = CheckPipeDaclRequest("SetSecurityInfo", handle, type, info)) return error;
  // A null DACL is refused here, before AclBytes would read its header.
  if (!dacl) return NotImplementedError("SetSecurityInfo", "a null DACL (access for everyone) is not supported");
  std::vector<uint8_t> bytes;
  if (DWORD error = AclBytes(dacl, bytes)) return error;
  // The daemon receives the canonical bytes, not the caller's ACL.
  return SetPipeAcl(handle, bytes.data(), bytes.size());
}
}
