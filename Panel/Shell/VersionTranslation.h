// Which translation of the program's version resource the panel reads, and
// the sub-block of one of its strings.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>

namespace PanelShell {

// An entry of "\VarFileInfo\Translation".
struct LangCodePage {
  WORD language;
  WORD codePage;
};

// The first entry whose primary language (low 10 bits) is the user's
// default language's, else the system's, else the first English entry,
// else the first; none for an empty list.
std::optional<size_t> ChooseTranslation(std::span<const LangCodePage> translations, LANGID userLanguage,
                                        LANGID systemLanguage);

// "\StringFileInfo\" + language and code page as eight upper-case
// hexadecimal digits + "\" + key.
std::u16string StringSubBlock(const LangCodePage &translation, const std::u16string &key);

}  // namespace PanelShell
