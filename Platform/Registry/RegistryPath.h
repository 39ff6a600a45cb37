// Registry key paths as the service stores them: the root's component first
// ("Machine" or "User"), components separated by backslashes, compared
// without case. The pure functions here check and split paths and map a
// path to the key a 32-bit or 64-bit view reaches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

inline constexpr char16_t kMachineRoot[] = u"Machine";
inline constexpr char16_t kUserRoot[] = u"User";
// The machine's one user, whose hive HKEY_CURRENT_USER names.
inline constexpr char16_t kCurrentUserSid[] = u"S-1-5-21-1000-1000-1000-1001";

// The case-folded form used to compare and sort names (Windows sorts
// subkeys by their upper-case form).
std::u16string FoldName(std::u16string_view name);
bool SameName(std::u16string_view a, std::u16string_view b);

// Splits a relative key path into its components: 0 or a Win32 error. A
// trailing backslash is ignored; a leading or doubled one, a component "."
// or "..", a NUL or a component longer than 255 units is refused, so a path
// can only name keys below the key it starts from.
uint32_t SplitKeyPath(std::u16string_view path, std::vector<std::u16string> &components);

std::u16string JoinKeyPath(const std::vector<std::u16string> &components);

// The stored path that a logical path reaches in a view (32 or 64): the
// 32-bit view of HKLM\Software and of a few class subtrees lives under
// their Wow6432Node; a path that names Wow6432Node itself is left alone.
std::vector<std::u16string> ViewPath(const std::vector<std::u16string> &logical, uint32_t viewBits);

}  // namespace machine
