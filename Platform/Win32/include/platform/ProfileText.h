// The text of a private profile (".ini") file with Windows' rules, apart
// from the file calls (GetPrivateProfileStringW and its kin read the file
// afresh on each call and rewrite it whole). A line "[name]" opens a
// section; "key=value" is an entry, and a line without '=' is skipped by
// the lookups. Sections and keys are found without regard to case (ASCII
// letters), the first match wins; values lose their surrounding blanks and
// one pair of enclosing quotes. UTF-16 text (with its mark) stays UTF-16;
// other text is single bytes (a character past 0xFF is written as '?', as
// a code page without it does). Any bytes are accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win32/export.h>

namespace win32 {

struct ProfileText {
  std::vector<std::u16string> lines;
  bool utf16 = false;
};

WINBASEAPI ProfileText ParseProfile(std::string_view bytes);
// Every line ends with CR LF.
WINBASEAPI std::string SerializeProfile(const ProfileText &text);

// Every section's name, in file order.
WINBASEAPI std::vector<std::u16string> ProfileSectionNames(const ProfileText &text);
// The keys of the first section of that name, in file order; nullopt
// without the section.
WINBASEAPI std::optional<std::vector<std::u16string>> ProfileKeyNames(const ProfileText &text,
                                                                      std::u16string_view section);
WINBASEAPI std::optional<std::u16string> ProfileValue(const ProfileText &text, std::u16string_view section,
                                                      std::u16string_view key);

// WritePrivateProfileStringW's change: no key removes the section, no value
// the entry; otherwise the entry is replaced, or added after the section's
// last non-blank line, or with a new section at the end.
WINBASEAPI void WriteProfileEntry(ProfileText &text, std::u16string_view section, const char16_t *key,
                                  const char16_t *value);

}  // namespace win32
