// Key codes, their names and shortcut texts. One program of its own: the
// first test sees the name tables before any shortcut has been parsed.
#include <gtest/gtest.h>

#include <string>

#include "ControlBase/Input/KeyCode.h"
#include "NarrowText.h"

namespace {

using VN::KeyCode;
using VN::StringW;

using VN::Testing::Narrow;

TEST(KeyCode, DisplayNamesAreEmptyUntilTheFirstShortcutIsParsed) {
  EXPECT_EQ(Narrow(KeyCode::GetKeyDisplayName(21)), "");
  EXPECT_EQ(KeyCode::GetKeyNameCount(), 0u);
  KeyCode::ParseShortcut(StringW(u"[65]"));  // builds the tables, whatever the form
  EXPECT_EQ(Narrow(KeyCode::GetKeyDisplayName(21)), "Kana");
  EXPECT_EQ(KeyCode::GetKeyNameCount(), 149u);
}

TEST(KeyCode, ShortcutsParseAndReadBack) {
  const struct {
    const char16_t *text;
    DWORD code;
    const char *shortcutText;
  } cases[] = {
      {u"Ctrl+Shift+VKEY_F5", 0x23740000, "Ctrl+Shift+F5"},
      {u"Alt+VKEY_RETURN", 0x240D0000, "Alt+Return"},
      {u"Ctrl+S", 0x53, "S"},  // the character form encodes Alt only
      {u"Alt+[13]", 0x0400000D, "Alt+Ctrl+M"},  // 13 reads as a control character
      {u"VKEY_NOSUCHKEY", 0x20000000, ""},
      {u"VKEY_LSHIFT", 0x22A00000, "Shift+Left Shift"},  // the name contains SHIFT
      {u"Ctrl+Alt+VKEY_DELETE", 0x252E0000, "Ctrl+Alt+Del"},
      {u"ctrl+vkey_pageup", 0x21210000, "Ctrl+Page Up"},  // names are read upper-cased
      {u"VKEY_OEM_FJ_JISHO", 0x20920000, "NEC Equal"},
      {u"VKEY_KANJI", 0x20190000, "Hanja"},
      {u"VKEY_TAB", 0x20090000, ""},  // no display name for Tab
      {u"[65]", 0x41, "A"},
      {u"[1]", 0x1, "Ctrl+A"},
      {u"[32]", 0x20, ""},
      {u"[x]", 0x0, ""},
      {u"]9[", 0x0, ""},
      {u"[65", 0x20000000, ""},
      {u"Shift+a", 0x61, "a"},  // case as written
      {u"", 0x80000000, ""},    // no key: the hot-key loaders skip it
  };
  for (const auto &c : cases) {
    const StringW text(c.text);
    const KeyCode key = KeyCode::ParseShortcut(text);
    EXPECT_EQ(key.code, c.code) << Narrow(text);
    EXPECT_EQ(key.sides, 0u) << Narrow(text);
    EXPECT_FALSE(key.previousDown) << Narrow(text);
    EXPECT_EQ(Narrow(KeyCode::GetShortcutText(key.code)), c.shortcutText) << Narrow(text);
  }
}

TEST(KeyCode, ShortcutTextsOfCodes) {
  const struct {
    DWORD code;
    const char *text;
  } cases[] = {
      {0x61 | KeyCode::kShift, "Shift+a"},
      {0x80000000, ""},
      {0x80000000 | KeyCode::kCtrl, "Ctrl+"},
      {0x80740000 | KeyCode::kAlt, "Alt+"},  // invalid: no key name
      {0x20740000 | KeyCode::kCtrl | KeyCode::kAlt | KeyCode::kShift | KeyCode::kCmd, "Ctrl+Alt+Shift+Cmd+F5"},
      {0x1A, "Ctrl+Z"},
      {0x7E, "~"},
      {0x7F, ""},
      {0xE9, ""},
      {0x00200000, "Space"},  // a key-up code reads as its key
  };
  for (const auto &c : cases) EXPECT_EQ(Narrow(KeyCode::GetShortcutText(c.code)), c.text) << std::hex << c.code;
}

TEST(KeyCode, DisplayNamesKeepTheFirstNameOfASharedCode) {
  KeyCode::ParseShortcut(StringW(u"VKEY_A"));
  const struct {
    UINT virtualKey;
    const char *name;
  } cases[] = {
      {8, ""},          {9, ""},           {21, "Kana"},    {25, "Hanja"},          {146, "NEC Equal"},
      {33, "Page Up"},  {34, "Page Down"}, {48, "0"},       {57, "9"},              {90, "Z"},
      {94, ""},         {96, "Numpad 0"},  {105, "Numpad 9"}, {109, "-"},          {112, "F1"},
      {135, "F24"},     {136, ""},         {150, "Roya"},   {165, "Right Menu"},    {183, "Launch App 2"},
      {184, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(Narrow(KeyCode::GetKeyDisplayName(c.virtualKey)), c.name) << c.virtualKey;
}

TEST(KeyCode, SidesFromTheModifierFlags) {
  const struct {
    DWORD flags;
    DWORD sides;
  } cases[] = {
      {0x18, 0x1}, {0x28, 0x2}, {0x3, 0x4},  {0x5, 0x8},  {0xC0, 0x10}, {0x140, 0x20},
      {0x600, 0x40}, {0xA00, 0x80}, {0x10, 0x0}, {0x6, 0x0}, {0x3F, 0xF},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(KeyCode::SidesFromFlags(c.flags), c.sides) << std::hex << c.flags;
    EXPECT_EQ(KeyCode::FromKey(65, true, false, c.flags).sides, c.sides) << std::hex << c.flags;
    EXPECT_EQ(KeyCode::FromCharacter(65, c.flags).sides, c.sides) << std::hex << c.flags;
  }
}

TEST(KeyCode, CodesFromKeyAndCharacterMessages) {
  const KeyCode down = KeyCode::FromKey(0x109, true, true, 0x1 | 0x8 | 0x40 | 0x200 | 0x1000);
  EXPECT_EQ(down.code, 0x3F090000u);  // the virtual key's low 8 bits, every modifier, key down
  EXPECT_TRUE(down.previousDown);
  EXPECT_TRUE(KeyCode::IsKeyCode(down.code));
  const KeyCode up = KeyCode::FromKey(9, false, true, 0);
  EXPECT_EQ(up.code, 0x00090000u);  // a key-up has no key-down bit
  EXPECT_TRUE(up.previousDown);
  const KeyCode shiftTab = KeyCode::FromCharacter(9, 0x8);
  EXPECT_EQ(shiftTab.code, 0x02000009u);
  EXPECT_FALSE(shiftTab.previousDown);
  EXPECT_FALSE(KeyCode::IsKeyCode(shiftTab.code));
  EXPECT_EQ(KeyCode::FromCharacter(0x1F600, 0).code, 0xF600u);  // only the 16-bit character
  EXPECT_TRUE(KeyCode::IsKeyCode(KeyCode().code));                  // the invalid code is a key code
}

}  // namespace
