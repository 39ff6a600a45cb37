// Key codes: building them from messages, their shortcut texts, and the
// shortcut parser with its two name tables.
#include "ControlBase/Input/KeyCode.h"

#include <map>

namespace VN {
namespace {

// A "VKEY_" name, its virtual key and its display name ("" for none).
struct NamedKey {
  // The name must be upper-case: ParseShortcut looks names up in the upper-cased text, so a
  // mixed-case name here could never be found.
  const char *name;
  UINT virtualKey;
  // An empty string gives the key no display name, as for VKEY_BACK and VKEY_TAB.
  const char *display;
};

// Maps names to keys for parsing and keys to display names for shortcut texts. The constructor
// fills both once and nothing changes them afterwards.
struct KeyTables {
  std::map<StringW, UINT> codeOfName;
  std::map<UINT, StringW> displayName;

  // A name and its display name; where names share a code, the display name
  // registered first stays. An empty display name registers none.
  void Add(const char *name, UINT virtualKey, const char *display) {
    codeOfName.emplace(StringW(name), virtualKey);
    // emplace leaves an existing entry alone, so key 21 keeps "Kana" over "Hangeul" and "Hangul",
    // and 146 keeps "NEC Equal" over "Jisho".
    if (display[0] != 0) displayName.emplace(virtualKey, StringW(display));
  }

  // N is deduced from the array, so a table can grow without a count to update.
  template <size_t N>
  void Add(const NamedKey (&keys)[N]) {
    for (const NamedKey &key : keys) Add(key.name, key.virtualKey, key.display);
  }

  // A run of names and display names that differ only by a counter, such as
  // VKEY_F1 "F1" to VKEY_F24 "F24".
  void AddNumbered(const char *namePrefix, const char *displayPrefix, int first, int last, UINT firstKey) {
    for (int number = first; number <= last; ++number) {
      const StringW suffix = IntToString(number);
      // Example: AddNumbered("VKEY_F", "F", 1, 24, 112) maps VKEY_F1 to 112 and VKEY_F24 to 112 +
      // 23 = 135. A display name is always registered here, even when the prefix is empty.
      codeOfName.emplace(StringW(namePrefix) + suffix, firstKey + (number - first));
      displayName.emplace(firstKey + (number - first), StringW(displayPrefix) + suffix);
    }
  }

  KeyTables() {
    static const NamedKey kNamed[] = {
        {"VKEY_BACK", 8, ""},
        {"VKEY_TAB", 9, ""},
        {"VKEY_CLEAR", 12, "Clear"},
        {"VKEY_RETURN", 13, "Return"},
        {"VKEY_SHIFT", 16, "Shift"},
        {"VKEY_CONTROL", 17, "Control"},
        {"VKEY_MENU", 18, "Menu"},
        {"VKEY_PAUSE", 19, "Pause"},
        {"VKEY_CAPITAL", 20, "Capital"},
        {"VKEY_KANA", 21, "Kana"},
        {"VKEY_HANGEUL", 21, "Hangeul"},
        {"VKEY_HANGUL", 21, "Hangul"},
        {"VKEY_JUNJA", 23, "Junja"},
        {"VKEY_FINAL", 24, "Final"},
        {"VKEY_HANJA", 25, "Hanja"},
        {"VKEY_KANJI", 25, "Kanji"},
        {"VKEY_ESCAPE", 27, "Escape"},
        {"VKEY_CONVERT", 28, "Convert"},
        {"VKEY_NONCONVERT", 29, "Non-convert"},
        {"VKEY_ACCEPT", 30, "Accept"},
        {"VKEY_MODECHANGE", 31, "Mode Change"},
        {"VKEY_SPACE", 32, "Space"},
        {"VKEY_PAGEUP", 33, "Page Up"},
        {"VKEY_PAGEDN", 34, "Page Down"},
        {"VKEY_END", 35, "End"},
        {"VKEY_HOME", 36, "Home"},
        {"VKEY_LEFT", 37, "Left Arrow"},
        {"VKEY_UP", 38, "Up Arrow"},
        {"VKEY_RIGHT", 39, "Right Arrow"},
        {"VKEY_DOWN", 40, "Down Arrow"},
        {"VKEY_SELECT", 41, "Select"},
        {"VKEY_PRINT", 42, "Print"},
        {"VKEY_EXECUTE", 43, "Execute"},
        {"VKEY_SNAPSHOT", 44, "Snapshot"},
        {"VKEY_INSERT", 45, "Insert"},
        {"VKEY_DELETE", 46, "Del"},
        {"VKEY_HELP", 47, "Help"},
    };
    Add(kNamed);
    // The digits map to their character codes 48..57. Because the display prefix is empty, they
    // display as "0".."9".
    AddNumbered("VKEY_", "", 0, 9, '0');
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const char name[] = {'V', 'K', 'E', 'Y', '_', letter, 0};
      // name + 5 skips "VKEY_", so the display name is the letter alone: VKEY_Q maps to 81 and
      // shows as "Q".
      Add(name, static_cast<UINT>(letter), name + 5);
    }
    static const NamedKey kSystem[] = {
        {"VKEY_LWIN", 91, "Left Win"},
        {"VKEY_RWIN", 92, "Right Win"},
        {"VKEY_APPS", 93, "Apps"},
        {"VKEY_SLEEP", 95, "Sleep"},
    };
    Add(kSystem);
    // The numpad keys 96..105 show as "Numpad 0".."Numpad 9".
    AddNumbered("VKEY_NUMPAD", "Numpad ", 0, 9, 96);
    static const NamedKey kRest[] = {
        {"VKEY_MULTIPLY", 106, "*"},
        {"VKEY_ADD", 107, "+"},
        {"VKEY_SEPARATOR", 108, "Separator"},
        {"VKEY_SUBTRACT", 109, "-"},
        {"VKEY_DECIMAL", 110, "."},
        {"VKEY_DIVIDE", 111, "/"},
    };
    Add(kRest);
    AddNumbered("VKEY_F", "F", 1, 24, 112);
    static const NamedKey kLast[] = {
        {"VKEY_NUMLOCK", 144, "Numlock"},
        {"VKEY_SCROLL", 145, "Scroll"},
        {"VKEY_OEM_NEC_EQUAL", 146, "NEC Equal"},
        {"VKEY_OEM_FJ_JISHO", 146, "Jisho"},
        {"VKEY_OEM_FJ_MASSHOU", 147, "Masshou"},
        {"VKEY_OEM_FJ_TOUROKU", 148, "Touroku"},
        {"VKEY_OEM_FJ_LOYA", 149, "Loya"},
        {"VKEY_OEM_FJ_ROYA", 150, "Roya"},
        {"VKEY_LSHIFT", 160, "Left Shift"},
        {"VKEY_RSHIFT", 161, "Right Shift"},
        {"VKEY_LCONTROL", 162, "Left Control"},
        {"VKEY_RCONTROL", 163, "Right Control"},
        {"VKEY_LMENU", 164, "Left Menu"},
        {"VKEY_RMENU", 165, "Right Menu"},
        {"VKEY_BROWSER_BACK", 166, "Browser Back"},
        {"VKEY_BROWSER_FORWARD", 167, "Browser Forward"},
        {"VKEY_BROWSER_REFRESH", 168, "Browser Refresh"},
        {"VKEY_BROWSER_STOP", 169, "Browser Stop"},
        {"VKEY_BROWSER_SEARCH", 170, "Browser Search"},
        {"VKEY_BROWSER_FAVORITES", 171, "Browser Favorites"},
        {"VKEY_BROWSER_HOME", 172, "Browser Home"},
        {"VKEY_VOLUME_MUTE", 173, "Volume Mute"},
        {"VKEY_VOLUME_DOWN", 174, "Volume Down"},
        {"VKEY_VOLUME_UP", 175, "Volume Up"},
        {"VKEY_MEDIA_NEXT_TRACK", 176, "Media Next Track"},
        {"VKEY_MEDIA_PREV_TRACK", 177, "Media Prev Track"},
        {"VKEY_MEDIA_STOP", 178, "Media Stop"},
        {"VKEY_MEDIA_PLAY_PAUSE", 179, "Media Play Pause"},
        {"VKEY_LAUNCH_MAIL", 180, "Launch Mail"},
        {"VKEY_LAUNCH_MEDIA_SELECT", 181, "Launch Media Select"},
        {"VKEY_LAUNCH_APP1", 182, "Launch App 1"},
        {"VKEY_LAUNCH_APP2", 183, "Launch App 2"},
    };
    Add(kLast);
  }
};

// Made at the first parse and never destroyed, so that a shortcut text read
// during exit still finds the names.
KeyTables *g_tables = nullptr;

// Within this file only ParseShortcut calls this. GetKeyDisplayName and GetKeyNameCount test
// g_tables themselves and never build the tables.
const KeyTables &Tables() {
  if (g_tables == nullptr) g_tables = new KeyTables();
  return *g_tables;
}

// Translates OS flags into code-word bits and drops the side flags. Example: flags 0x41 (Ctrl,
// Alt) give 0x05000000.
DWORD MainModifiers(DWORD flags) {
  DWORD bits = 0;
  if (flags & KeyCode::kFlagCtrl) bits |= KeyCode::kCtrl;
  if (flags & KeyCode::kFlagShift) bits |= KeyCode::kShift;
  if (flags & KeyCode::kFlagAlt) bits |= KeyCode::kAlt;
  if (flags & KeyCode::kFlagWin) bits |= KeyCode::kCmd;
  if (flags & KeyCode::kFlagExtra) bits |= KeyCode::kExtraModifier;
  return bits;
}

// The leading numerals of `text` as a number, 0 when there are none; past
// 0xFFFFFFFF it stays there (only the low 16 bits become a character).
DWORD LeadingNumber(const WCHAR *text) {
  // The accumulator is wider than DWORD, so the clamp is checked before any overflow:
  // "99999999999" stops at 0xFFFFFFFF. Example: "13]" gives 13 and stops at the "]".
  unsigned long long number = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    number = number * 10 + static_cast<unsigned>(*text - u'0');
    if (number > 0xFFFFFFFFull) number = 0xFFFFFFFFull;
  }
  return static_cast<DWORD>(number);
}

}  // namespace

// A side bit needs its main flag as well. Flags 0x18 (Shift, left Shift) give kLeftShift 0x1, but
// 0x10 alone gives 0.
DWORD KeyCode::SidesFromFlags(DWORD flags) {
  static const struct {
    DWORD flags;
    DWORD side;
  } kSides[] = {
      {kFlagShift | kFlagLeftShift, kLeftShift}, {kFlagShift | kFlagRightShift, kRightShift},
      {kFlagCtrl | kFlagLeftCtrl, kLeftCtrl},    {kFlagCtrl | kFlagRightCtrl, kRightCtrl},
      {kFlagAlt | kFlagLeftAlt, kLeftAlt},       {kFlagAlt | kFlagRightAlt, kRightAlt},
      {kFlagWin | kFlagLeftWin, kLeftWin},       {kFlagWin | kFlagRightWin, kRightWin},
  };
  DWORD sides = 0;
  for (const auto &side : kSides)
    if ((flags & side.flags) == side.flags) sides |= side.side;
  return sides;
}

KeyCode KeyCode::FromKey(UINT virtualKey, bool down, bool previousDown, DWORD flags) {
  KeyCode key;
  // Example: F5 (116) going down with flag 0x1 gives (0x74 << 16) | 0x20000000 | 0x01000000 =
  // 0x21740000.
  key.code = ((virtualKey & 0xFF) << kVirtualKeyShift) | (down ? kKeyDown : 0) | MainModifiers(flags);
  key.sides = SidesFromFlags(flags);
  key.previousDown = previousDown;
  return key;
}

KeyCode KeyCode::FromCharacter(UINT character, DWORD flags) {
  KeyCode key;
  // No key-down bit is set and previousDown stays false. The high 16 bits of `character` are
  // dropped.
  key.code = (character & kCharacterMask) | MainModifiers(flags);
  key.sides = SidesFromFlags(flags);
  return key;
}

StringW KeyCode::GetShortcutText(DWORD code) {
  StringW text;
  if (code & kCtrl) text.Append(StringW(u"Ctrl+"));
  if (code & kAlt) text.Append(StringW(u"Alt+"));
  if (code & kShift) text.Append(StringW(u"Shift+"));
  if (code & kCmd) text.Append(StringW(u"Cmd+"));
  // An invalid code yields only its modifier prefixes. The default KeyCode, 0x80000000, gives an
  // empty text.
  if (code & kInvalid) return text;
  if (GetVirtualKey(code) != 0) {
    // If the display name is empty, or the tables are not built yet, only the modifiers remain,
    // e.g. "Ctrl+" for Ctrl+VKEY_BACK.
    text.Append(GetKeyDisplayName(GetVirtualKey(code)));
    return text;
  }
  const WCHAR character = static_cast<WCHAR>(code & kCharacterMask);
  // Control characters 1..26 show as Ctrl and a letter: 19 + 64 = 83 gives "Ctrl+S". Space (32), 0
  // and anything past 126 add nothing.
  if (character >= 1 && character <= 26) {
    text.Append(StringW(u"Ctrl+"));
    text.AppendChar(static_cast<WCHAR>(character + 64));
  } else if (character >= 33 && character <= 126) {
    text.AppendChar(character);
  }
  return text;
}

StringW KeyCode::GetKeyDisplayName(UINT virtualKey) {
  if (g_tables == nullptr) return StringW();
  const auto found = g_tables->displayName.find(virtualKey);
  return found != g_tables->displayName.end() ? found->second : StringW();
}

size_t KeyCode::GetKeyNameCount() { return g_tables != nullptr ? g_tables->codeOfName.size() : 0; }

KeyCode KeyCode::ParseShortcut(const StringW &text) {
  const KeyTables &tables = Tables();
  KeyCode key;
  if (text.IsEmpty()) return key;  // no last character to read: no key
  // This key-down value is returned only when the "]" is missing. The other paths build the code
  // afresh.
  key.code = kKeyDown;
  const StringW upper = text.ToUpper();
  // These are plain substring tests, so a key name can set a modifier: "VKEY_SHIFT", "VKEY_LSHIFT"
  // and "VKEY_RSHIFT" also set the Shift bit.
  const bool ctrl = upper.Find(u"CTRL") >= 0;
  const bool alt = upper.Find(u"ALT") >= 0;
  const bool shift = upper.Find(u"SHIFT") >= 0;
  // The "[" and last-character paths keep only Alt. Any Ctrl or Shift in their text is ignored.
  const DWORD altFlag = alt ? kFlagAlt : 0;
  const int name = upper.Find(u"VKEY_");
  if (name >= 0) {
    // Everything from "VKEY_" to the end is the name, so "CTRL+VKEY_F5" looks up "VKEY_F5" (116).
    // Any text after the name, such as a trailing space, makes the lookup fail and the key becomes
    // 0.
    const auto found = tables.codeOfName.find(upper.MidToEnd(name));
    const UINT virtualKey = found != tables.codeOfName.end() ? found->second : 0;
    key.code = (virtualKey << kVirtualKeyShift) | (ctrl ? kCtrl : 0) | (shift ? kShift : 0) | (alt ? kAlt : 0) |
               kKeyDown;
    return key;
  }
  const int open = upper.Find(u"[");
  if (open >= 0) {
    const int close = upper.Find(u"]");
    if (close < 0) return key;
    // A "]" before the "[" encloses nothing: the number is 0.
    const DWORD number = close > open ? LeadingNumber(upper.GetChars() + open + 1) : 0;
    // Example: "ALT+[13]" has "[" at 4 and "]" at 7. LeadingNumber("13]") is 13, which gives
    // character 13 with Alt, 0x0400000D.
    return FromCharacter(number, altFlag);
  }
  // This reads the original text, not the upper-cased one: "Ctrl+s" gives 's' (0x73) with no Ctrl
  // bit.
  return FromCharacter(text.GetChars()[text.GetLength() - 1], altFlag);
}

}  // namespace VN
