// Security descriptors as the security calls hand them out: self-relative,
// holding a DACL, and for files an owner (what the machine keeps of an
// object's security).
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
// A self-relative descriptor of the parts given (an empty owner or ACL is
// left out) with the extra control bits (SE_DACL_PROTECTED).
std::vector<uint8_t> SelfRelativeDescriptor(const std::vector<uint8_t> &owner, const std::vector<uint8_t> &acl,
                                            SECURITY_DESCRIPTOR_CONTROL control);
// A LocalAlloc'd copy of a self-relative descriptor, with its owner and
// DACL pointing into it (null for a part it does not hold).
DWORD NewDescriptor(const std::vector<uint8_t> &bytes, PSECURITY_DESCRIPTOR *descriptor, PSID *owner, PACL *dacl);
// A LocalAlloc'd copy of SelfRelativeDacl, and its DACL inside it.
DWORD NewDaclDescriptor(const std::vector<uint8_t> &acl, PSECURITY_DESCRIPTOR *descriptor, PACL *dacl);
// A caller's ACL, checked, in its canonical bytes.
DWORD AclBytes(PACL dacl, std::vector<uint8_t> &bytes);

}  // namespace win32
