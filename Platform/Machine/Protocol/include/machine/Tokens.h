// The users a machine's processes run as, each with its token (the user's
// SID and its groups), and the access check of a DACL against a token.
// Every process carries one user: a program started by another takes its
// parent's, a test process attached to a machine and a program started by a
// tool without one are the interactive user; only a tool (emhost run --user,
// Machine::Run) may pick another, so a program never raises itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <machine/Acl.h>

namespace machine {

enum class MachineUser : uint32_t { Default = 0, Interactive = 1, Administrator = 2, System = 3, Anonymous = 4 };

struct UserToken {
  MachineUser user;
  const char *name;     // as emhost run --user names it
  const char *account;  // the account name (GetUserNameW, the launch log)
  std::vector<uint8_t> sid;
  std::vector<std::vector<uint8_t>> groups;

  bool Holds(const std::vector<uint8_t> &sid) const;
};

// Default is the interactive user.
const UserToken &TokenOf(MachineUser user);
// "interactive", "administrator", "system" or "anonymous".
std::optional<MachineUser> UserNamed(std::string_view name);

// The environment variable that tells a program of the machine its account
// (a token's name), so that its per-account folders follow its user.
inline constexpr char kAccountVariable[] = "TAVRA_ACCOUNT";
// The account's temporary folder, without a trailing backslash: the
// system's is C:\Windows\Temp, every other account's
// C:\Users\<name>\AppData\Local\Temp. The daemon creates them at boot.
std::u16string TempFolderOf(MachineUser user);

// What an open of a file or pipe asks for: the generic rights mapped to the
// file rights, and SYNCHRONIZE and FILE_READ_ATTRIBUTES, which CreateFileW
// always adds.
uint32_t FileAccessOf(uint32_t desired);
// Whether the DACL grants the token every right of `desired` (mapped): the
// entries in order, a denied right among those not yet granted refuses.
// Generic rights in entries are mapped as well.
bool AccessAllowed(const std::vector<AceEntry> &dacl, const UserToken &token, uint32_t desired);
// A pipe's DACL without a descriptor: full control for the system, the
// administrators and the creator, read for everyone and anonymous logons.
std::vector<uint8_t> DefaultPipeAcl(const UserToken &creator);

}  // namespace machine
