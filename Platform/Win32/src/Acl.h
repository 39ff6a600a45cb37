// ACLs as lists of entries and back to their Windows binary form. Every ACL
// that comes from a caller is walked with bounds checks before it is used.
#pragma once

#include <securitybaseapi.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace win32 {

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

// What a pipe's DACL is until its server sets one: full control for the
// system and administrators, read for everyone and anonymous logons.
std::vector<uint8_t> DefaultPipeAcl();

}  // namespace win32
