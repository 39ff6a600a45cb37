// SIDs and ACLs as lists of entries and back to their Windows binary form,
// shared by the Win32 calls that build them and the daemon that checks
// access against them. Every ACL that comes from a caller is walked with
// bounds checks before it is used.
#pragma once

#include <securitybaseapi.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace machine {

struct AceEntry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::vector<uint8_t> sid;
};

// The bytes of a valid SID, or nothing.
std::optional<std::vector<uint8_t>> SidBytes(const void *sid, size_t available = 8 + 4 * SID_MAX_SUB_AUTHORITIES);
// The entries of a valid ACL of `available` bytes or more, or nothing.
std::optional<std::vector<AceEntry>> ParseAcl(const void *acl, size_t available);
std::vector<uint8_t> BuildAcl(const std::vector<AceEntry> &entries);

// A SID of the given authority (5: NT, 1: world) and sub-authorities.
std::vector<uint8_t> MakeSid(uint8_t authority, std::initializer_list<uint32_t> subAuthorities);

}  // namespace machine
