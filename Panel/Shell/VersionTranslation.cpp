/*
 * Chooses a version-resource translation by primary language and builds a string's sub-block path
 * from the chosen translation.
 */
#include "VersionTranslation.h"

namespace PanelShell {

namespace {

// English's primary language id, compared after masking.
constexpr WORD kEnglish = 9;

// The low 10 bits of a language id, e.g. 0x0C07 gives 7.
WORD PrimaryLanguage(WORD language) { return language & 0x3FF; }

std::optional<size_t> FirstOfLanguage(std::span<const LangCodePage> translations, WORD primary) {
  for (size_t i = 0; i < translations.size(); ++i)
    if (PrimaryLanguage(translations[i].language) == primary) return i;
  return std::nullopt;
}

void AppendHex(std::u16string &text, WORD value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  // Four digits from the top nibble down, so leading zeros stay, e.g. 0x7 gives 0007.
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::optional<size_t> ChooseTranslation(std::span<const LangCodePage> translations, LANGID userLanguage,
                                        LANGID systemLanguage) {
  if (translations.empty()) return std::nullopt;
  // The user's language is tried first, then the system's, then English; the first matching entry
  // of a pass wins.
  for (WORD primary : {PrimaryLanguage(userLanguage), PrimaryLanguage(systemLanguage), kEnglish})
    if (std::optional<size_t> found = FirstOfLanguage(translations, primary)) return found;
  return 0;
}

std::u16string StringSubBlock(const LangCodePage &translation, const std::u16string &key) {
  std::u16string block = u"\\StringFileInfo\\";
  AppendHex(block, translation.language);
  AppendHex(block, translation.codePage);
  return block + u"\\" + key;
}

}  // namespace PanelShell
