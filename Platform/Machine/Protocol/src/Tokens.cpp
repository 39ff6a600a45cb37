/*
 * Models a fixed set of machine users and checks their access against Windows-style ACL entries.
 * Tokens() builds each user's token once, with its SID, names and group SIDs made by MakeSid.
 * TokenOf and UserNamed look tokens up. AccessAllowed walks a DACL in order, granting or denying
 * the rights a token requests. DefaultPipeAcl builds the entries a new pipe gets for its creator.
 */
#include <machine/Tokens.h>

#include <algorithm>
#include <array>

#include <fileapi.h>
#include <securitybaseapi.h>

namespace machine {

namespace {

// Identifier authorities, passed as MakeSid's first argument.
constexpr uint8_t kWorld = 1, kLocal = 2, kNt = 5;

std::vector<uint8_t> Everyone() { return MakeSid(kWorld, {SECURITY_WORLD_RID}); }
std::vector<uint8_t> LocalLogon() { return MakeSid(kLocal, {0}); }
std::vector<uint8_t> Interactive() { return MakeSid(kNt, {SECURITY_INTERACTIVE_RID}); }
std::vector<uint8_t> AuthenticatedUsers() { return MakeSid(kNt, {SECURITY_AUTHENTICATED_USER_RID}); }
std::vector<uint8_t> Administrators() { return MakeSid(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}); }
std::vector<uint8_t> Users() { return MakeSid(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}); }
// The machine's own accounts; the interactive user's SID is the one whose
// registry hive is HKEY_CURRENT_USER.
std::vector<uint8_t> Account(uint32_t rid) { return MakeSid(kNt, {21, 1000, 1000, 1000, rid}); }

// Anonymous logons are outside Everyone, as Windows has it by default.
const std::array<UserToken, 4> &Tokens() {
  // Built once on first use and kept for the life of the process. Anonymous has no groups, so it
  // matches only entries that name its own SID.
  static const std::array<UserToken, 4> tokens{{
      {MachineUser::Interactive,
       "interactive",
       "User",
       Account(1001),
       {Everyone(), LocalLogon(), Interactive(), AuthenticatedUsers(), Users()}},
      {MachineUser::Administrator,
       "administrator",
       "Administrator",
       Account(500),
       {Everyone(), LocalLogon(), Interactive(), AuthenticatedUsers(), Users(), Administrators()}},
      {MachineUser::System,
       "system",
       "SYSTEM",
       MakeSid(kNt, {SECURITY_LOCAL_SYSTEM_RID}),
       {Everyone(), AuthenticatedUsers(), Administrators()}},
      {MachineUser::Anonymous, "anonymous", "ANONYMOUS LOGON", MakeSid(kNt, {SECURITY_ANONYMOUS_LOGON_RID}), {}},
  }};
  return tokens;
}

// Replaces each generic right in the mask with the file rights it stands for and leaves other bits
// alone; e.g. GENERIC_READ | DELETE becomes FILE_GENERIC_READ | DELETE.
uint32_t MapGeneric(uint32_t mask) {
  struct Mapping {
    uint32_t generic, specific;
  };
  static constexpr Mapping kFileMapping[] = {{GENERIC_READ, FILE_GENERIC_READ},
                                             {GENERIC_WRITE, FILE_GENERIC_WRITE},
                                             {GENERIC_EXECUTE, FILE_GENERIC_EXECUTE},
                                             {GENERIC_ALL, FILE_ALL_ACCESS}};
  for (const Mapping &mapping : kFileMapping)
    if (mask & mapping.generic) mask = (mask & ~mapping.generic) | mapping.specific;
  return mask;
}

}  // namespace

// Matches exact SID bytes against the user SID and against every group.
bool UserToken::Holds(const std::vector<uint8_t> &candidate) const {
  return candidate == sid || std::find(groups.begin(), groups.end(), candidate) != groups.end();
}

const UserToken &TokenOf(MachineUser user) {
  for (const UserToken &token : Tokens())
    if (token.user == user) return token;
  // A user with no token falls back to the first token, the interactive user.
  return Tokens()[0];
}

std::optional<MachineUser> UserNamed(std::string_view name) {
  for (const UserToken &token : Tokens())
    if (name == token.name) return token.user;
  return std::nullopt;
}

std::u16string TempFolderOf(MachineUser user) {
  if (user == MachineUser::System) return u"C:\\Windows\\Temp";
  std::u16string name;
  // Widens each byte of the token's name to one UTF-16 unit, which keeps ASCII names unchanged.
  for (char c : std::string_view(TokenOf(user).name)) name += static_cast<char16_t>(c);
  return u"C:\\Users\\" + name + u"\\AppData\\Local\\Temp";
}

// Every file open gets SYNCHRONIZE and FILE_READ_ATTRIBUTES on top of the mapped rights.
uint32_t FileAccessOf(uint32_t desired) { return MapGeneric(desired) | SYNCHRONIZE | FILE_READ_ATTRIBUTES; }

bool AccessAllowed(const std::vector<AceEntry> &dacl, const UserToken &token, uint32_t desired) {
  // MAXIMUM_ALLOWED is dropped from the request rather than checked, so a request of only that bit
  // is granted even with an empty DACL.
  uint32_t missing = desired & ~static_cast<uint32_t>(MAXIMUM_ALLOWED);
  for (const AceEntry &entry : dacl) {
    if (missing == 0) break;
    // Inherit-only entries apply to children only, and entries for SIDs the token does not hold
    // are skipped.
    if ((entry.flags & INHERIT_ONLY_ACE) || !token.Holds(entry.sid)) continue;
    uint32_t mask = MapGeneric(entry.mask);
    // Entries are taken in order, and a deny counts only if it covers a right not yet granted.
    // Example for a read request: allow read followed by deny read returns true, while deny read
    // first returns false.
    if (entry.type == ACCESS_DENIED_ACE_TYPE && (mask & missing)) return false;
    if (entry.type == ACCESS_ALLOWED_ACE_TYPE) missing &= ~mask;
  }
  return missing == 0;
}

std::vector<uint8_t> DefaultPipeAcl(const UserToken &creator) {
  // Index 2 must stay the creator's entry, because the erase below removes it by position.
  std::vector<AceEntry> entries{
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, MakeSid(kNt, {SECURITY_LOCAL_SYSTEM_RID})},
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, Administrators()},
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, creator.sid},
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, Everyone()},
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, MakeSid(kNt, {SECURITY_ANONYMOUS_LOGON_RID})},
  };
  // The system's own entry is there already.
  if (creator.user == MachineUser::System) entries.erase(entries.begin() + 2);
  return BuildAcl(entries);
}

}  // namespace machine
