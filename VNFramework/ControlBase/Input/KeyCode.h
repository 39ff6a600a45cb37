// A keyboard event or a hot key as one value: the packed code word (a UTF-16
// character, or a Windows virtual key, plus the main modifiers and the
// key-down bit), which physical modifier keys were down, and whether the key
// was already down. Also the names of keys: the "VKEY_" names shortcut texts
// use, the English display names shown beside menu items, and the parser that
// turns a shortcut text of a string table into a key code.
//
// The name tables are built once, at the first ParseShortcut, and live until
// the process ends; until then every display name is empty. Built and read on
// the user-interface thread.
#pragma once

#include <cstddef>

#include <windows.h>

#include "Utilities/Storage/StringT.h"

namespace VN {

struct KeyCode {
  // Code word bits.
  static constexpr DWORD kCharacterMask = 0x0000FFFF;
  static constexpr DWORD kVirtualKeyMask = 0x00FF0000;
  static constexpr int kVirtualKeyShift = 16;
  static constexpr DWORD kCtrl = 0x01000000;
  static constexpr DWORD kShift = 0x02000000;
  static constexpr DWORD kAlt = 0x04000000;
  static constexpr DWORD kCmd = 0x08000000;
  static constexpr DWORD kExtraModifier = 0x10000000;
  static constexpr DWORD kKeyDown = 0x20000000;
  static constexpr DWORD kInvalid = 0x80000000;

  // Modifier flags as the OS window collects them from the keyboard state
  // (mouse input uses the first of each group alone).
  static constexpr DWORD kFlagCtrl = 0x1, kFlagLeftCtrl = 0x2, kFlagRightCtrl = 0x4;
  static constexpr DWORD kFlagShift = 0x8, kFlagLeftShift = 0x10, kFlagRightShift = 0x20;
  static constexpr DWORD kFlagAlt = 0x40, kFlagLeftAlt = 0x80, kFlagRightAlt = 0x100;
  static constexpr DWORD kFlagWin = 0x200, kFlagLeftWin = 0x400, kFlagRightWin = 0x800;
  static constexpr DWORD kFlagExtra = 0x1000;

  // Side bits.
  static constexpr DWORD kLeftShift = 0x1, kRightShift = 0x2, kLeftCtrl = 0x4, kRightCtrl = 0x8;
  static constexpr DWORD kLeftAlt = 0x10, kRightAlt = 0x20, kLeftWin = 0x40, kRightWin = 0x80;

  DWORD code = kInvalid;
  DWORD sides = 0;
  // Key down: the key was already down (auto-repeat). Key up: true.
  // Characters and parsed shortcuts: false.
  bool previousDown = false;

  // A key-down or key-up message's code: the virtual key (low 8 bits), the
  // key-down bit when `down`, the main modifiers and sides of `flags`.
  static KeyCode FromKey(UINT virtualKey, bool down, bool previousDown, DWORD flags);
  // A character message's code: the 16-bit character and the main modifiers
  // and sides of `flags`.
  static KeyCode FromCharacter(UINT character, DWORD flags);
  // The side bits of the modifier flags.
  static DWORD SidesFromFlags(DWORD flags);

  // A code with a virtual key or the invalid bit is a key code; any other is
  // a character code.
  static bool IsKeyCode(DWORD code) { return (code & (kVirtualKeyMask | kInvalid)) != 0; }
  static UINT GetVirtualKey(DWORD code) { return (code & kVirtualKeyMask) >> kVirtualKeyShift; }

  // The text beside a menu item: "Ctrl+", "Alt+", "Shift+", "Cmd+" for the
  // modifier bits in that order, then (unless invalid) the key's display name,
  // or for a character code "Ctrl+" and the letter of a control character
  // 1..26, a printable character 33..126 itself, nothing for any other.
  static StringW GetShortcutText(DWORD code);
  // The English display name of a virtual key; empty when the table has none
  // (Backspace and Tab have none) or is not built yet.
  static StringW GetKeyDisplayName(UINT virtualKey);
  // The number of "VKEY_" names (0 before the tables are built).
  static size_t GetKeyNameCount();

  // A key code from a shortcut text such as "Ctrl+Shift+VKEY_F5", "Alt+[13]"
  // or "Ctrl+S". Ctrl, Alt and Shift count when the upper-cased text contains
  // "CTRL", "ALT" or "SHIFT" anywhere.
  // - "VKEY_" on to the end names a virtual key (an unknown name gives 0):
  //   key down with the virtual key and the three modifiers.
  // - Else with "[": the decimal number between the first "[" and the first
  //   "]" as a character with Alt only (no "]": key down alone, 0x20000000).
  // - Else the last character of the text as written, with Alt only.
  // An empty text gives the invalid code: it names no key.
  static KeyCode ParseShortcut(const StringW &text);

  bool operator==(const KeyCode &other) const {
    return code == other.code && sides == other.sides && previousDown == other.previousDown;
  }
};

}  // namespace VN
