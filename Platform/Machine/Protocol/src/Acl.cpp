/*
 * Reads and writes the binary layout of security identifiers and access control lists. MakeSid
 * builds a SID from an authority byte and its sub-authorities. SidBytes checks a SID inside a
 * buffer and copies it out. ParseAcl turns an ACL into AceEntry values, and BuildAcl writes such
 * values back into a new ACL. Every field is copied through Load and Store, so no offset inside a
 * buffer needs to be aligned.
 */
#include <machine/Acl.h>

#include <cstring>

namespace machine {

namespace {

// Copies with memcpy instead of casting the pointer, so a value can sit at any byte offset in the
// buffer.
template <typename T>
T Load(const uint8_t *at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <typename T>
void Store(std::vector<uint8_t> &out, size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof(T));
}

}  // namespace

std::vector<uint8_t> MakeSid(uint8_t authority, std::initializer_list<uint32_t> subAuthorities) {
  // Eight header bytes (revision, count and a six-byte authority) plus four per sub-authority; two
  // sub-authorities give 16 bytes. Only the last authority byte is set; the other five stay zero
  // from the vector's initialisation.
  std::vector<uint8_t> sid(8 + 4 * subAuthorities.size());
  sid[0] = SID_REVISION;
  sid[1] = static_cast<uint8_t>(subAuthorities.size());
  sid[7] = authority;
  size_t at = 8;
  for (uint32_t sub : subAuthorities) {
    Store(sid, at, sub);
    at += 4;
  }
  return sid;
}

std::optional<std::vector<uint8_t>> SidBytes(const void *sid, size_t available) {
  if (!sid || available < 8) return std::nullopt;
  const auto *bytes = static_cast<const uint8_t *>(sid);
  // The length comes from the count byte: a count of 2 means 8 + 8 = 16 bytes, and that many must
  // be available.
  size_t length = 8 + 4 * size_t{bytes[1]};
  if (bytes[0] != SID_REVISION || bytes[1] > SID_MAX_SUB_AUTHORITIES || length > available) return std::nullopt;
  return std::vector<uint8_t>(bytes, bytes + length);
}

std::optional<std::vector<AceEntry>> ParseAcl(const void *acl, size_t available) {
  if (!acl || available < sizeof(ACL)) return std::nullopt;
  const auto *bytes = static_cast<const uint8_t *>(acl);
  ACL header;
  std::memcpy(&header, bytes, sizeof(header));
  // Exactly two revisions are accepted, and the declared size must cover the header without
  // exceeding the buffer.
  if ((header.AclRevision != ACL_REVISION && header.AclRevision != 4) || header.AclSize < sizeof(ACL) ||
      header.AclSize > available)
    return std::nullopt;
  std::vector<AceEntry> entries;
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < header.AceCount; ++i) {
    // Room for a whole access-allowed ACE must remain before this ACE's header is read.
    if (header.AclSize - at < sizeof(ACCESS_ALLOWED_ACE)) return std::nullopt;
    ACE_HEADER ace = Load<ACE_HEADER>(bytes + at);
    // An ACE must hold its header, a 4-byte mask and at least an 8-byte SID header, fit inside the
    // ACL and be a multiple of 4; since no valid size is zero, the loop always advances.
    if (ace.AceSize < sizeof(ACE_HEADER) + 4 + 8 || ace.AceSize > header.AclSize - at || ace.AceSize % 4 != 0)
      return std::nullopt;
    if (ace.AceType != ACCESS_ALLOWED_ACE_TYPE && ace.AceType != ACCESS_DENIED_ACE_TYPE) return std::nullopt;
    // The SID starts at offset 8, after the header and the mask, and is bounded by the rest of
    // this ACE.
    auto sid = SidBytes(bytes + at + 8, ace.AceSize - 8);
    if (!sid) return std::nullopt;
    // Any bytes after the SID but still inside AceSize are dropped, so rebuilding the list can
    // give a smaller ACL.
    entries.push_back({ace.AceType, ace.AceFlags, Load<ACCESS_MASK>(bytes + at + 4), std::move(*sid)});
    at += ace.AceSize;
  }
  return entries;
}

// Writes revision ACL_REVISION whatever revision was parsed, and sizes each ACE as exactly 8 bytes
// plus its SID, with no padding.
std::vector<uint8_t> BuildAcl(const std::vector<AceEntry> &entries) {
  size_t size = sizeof(ACL);
  for (const AceEntry &entry : entries) size += 8 + entry.sid.size();
  std::vector<uint8_t> out(size);
  Store(out, 0, ACL{ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(entries.size()), 0});
  size_t at = sizeof(ACL);
  for (const AceEntry &entry : entries) {
    WORD aceSize = static_cast<WORD>(8 + entry.sid.size());
    Store(out, at, ACE_HEADER{entry.type, entry.flags, aceSize});
    Store(out, at + 4, entry.mask);
    std::memcpy(out.data() + at + 8, entry.sid.data(), entry.sid.size());
    at += aceSize;
  }
  return out;
}

}  // namespace machine
