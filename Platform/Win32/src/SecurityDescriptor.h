// Security descriptors as the security calls hand them out: self-relative,
// holding a DACL only (what the machine keeps of an object's security).
#pragma once

#include <winnt.h>
#include <securitybaseapi.h>

#include <cstdint>
#include <vector>

namespace win32 {

// The DACL a security descriptor carries (empty: none, so the default);
// ERROR_CALL_NOT_IMPLEMENTED for a null DACL.
DWORD DescriptorDacl(const void *descriptor, std::vector<uint8_t> &acl);
std::vector<uint8_t> SelfRelativeDacl(const std::vector<uint8_t> &acl);
// A LocalAlloc'd copy of SelfRelativeDacl, and its DACL inside it.
DWORD NewDaclDescriptor(const std::vector<uint8_t> &acl, PSECURITY_DESCRIPTOR *descriptor, PACL *dacl);
// A caller's ACL, checked, in its canonical bytes.
DWORD AclBytes(PACL dacl, std::vector<uint8_t> &bytes);

}  // namespace win32
