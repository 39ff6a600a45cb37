// The US keyboard: scan codes, characters and the key-state arrays.
#include "Input.h"

#include <cstring>

namespace ui {
namespace {

struct Scan {
  BYTE code;
  bool extended;
};

Scan ScanOf(BYTE vk) {
  static const char kRow1[] = "1234567890";
  static const BYTE kRow1Codes[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
  static const char kLetters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
  static const BYTE kLetterCodes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                                      0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  if (const char *at = std::strchr(kRow1, vk); at && vk) return {kRow1Codes[at - kRow1], false};
  if (const char *at = std::strchr(kLetters, vk); at && vk) return {kLetterCodes[at - kLetters], false};
  if (vk >= VK_F1 && vk <= VK_F10) return {static_cast<BYTE>(0x3B + vk - VK_F1), false};
  static const struct {
    BYTE vk;
    Scan scan;
  } kOthers[] = {
      {VK_ESCAPE, {0x01, false}}, {VK_OEM_MINUS, {0x0C, false}}, {VK_OEM_PLUS, {0x0D, false}},
      {VK_BACK, {0x0E, false}},   {VK_TAB, {0x0F, false}},       {VK_OEM_4, {0x1A, false}},
      {VK_OEM_6, {0x1B, false}},  {VK_RETURN, {0x1C, false}},    {VK_LCONTROL, {0x1D, false}},
      {VK_RCONTROL, {0x1D, true}}, {VK_OEM_1, {0x27, false}},    {VK_OEM_7, {0x28, false}},
      {VK_OEM_3, {0x29, false}},  {VK_LSHIFT, {0x2A, false}},    {VK_OEM_5, {0x2B, false}},
      {VK_OEM_COMMA, {0x33, false}}, {VK_OEM_PERIOD, {0x34, false}}, {VK_OEM_2, {0x35, false}},
      {VK_RSHIFT, {0x36, false}}, {VK_MULTIPLY, {0x37, false}},  {VK_LMENU, {0x38, false}},
      {VK_RMENU, {0x38, true}},   {VK_SPACE, {0x39, false}},     {VK_CAPITAL, {0x3A, false}},
      {VK_NUMLOCK, {0x45, false}}, {VK_SCROLL, {0x46, false}},   {VK_HOME, {0x47, true}},
      {VK_UP, {0x48, true}},      {VK_PRIOR, {0x49, true}},      {VK_SUBTRACT, {0x4A, false}},
      {VK_LEFT, {0x4B, true}},    {VK_RIGHT, {0x4D, true}},      {VK_ADD, {0x4E, false}},
      {VK_END, {0x4F, true}},     {VK_DOWN, {0x50, true}},       {VK_NEXT, {0x51, true}},
      {VK_INSERT, {0x52, true}},  {VK_DELETE, {0x53, true}},     {VK_F11, {0x57, false}},
      {VK_F12, {0x58, false}},    {VK_LWIN, {0x5B, true}},       {VK_RWIN, {0x5C, true}},
      {VK_APPS, {0x5D, true}},    {VK_DIVIDE, {0x35, true}},     {VK_DECIMAL, {0x53, false}},
      {0x60, {0x52, false}},      {0x61, {0x4F, false}},         {0x62, {0x50, false}},
      {0x63, {0x51, false}},      {0x64, {0x4B, false}},         {0x65, {0x4C, false}},
      {0x66, {0x4D, false}},      {0x67, {0x47, false}},         {0x68, {0x48, false}},
      {0x69, {0x49, false}},
  };
  for (const auto &other : kOthers)
    if (other.vk == vk) return other.scan;
  return {0, false};
}

// The two sides of a side-less modifier key.
struct Sides {
  BYTE generic;
  BYTE left;
  BYTE right;
};
constexpr Sides kSides[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                            {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                            {VK_MENU, VK_LMENU, VK_RMENU}};

void SetState(std::array<BYTE, 256> &keys, BYTE vk, bool down) {
  bool was = keys[vk] & 0x80;
  BYTE toggled = static_cast<BYTE>((keys[vk] & 1) ^ ((down && !was) ? 1 : 0));
  keys[vk] = static_cast<BYTE>(toggled | (down ? 0x80 : 0));
}

}  // namespace

BYTE SidedKey(BYTE vk) {
  for (const Sides &sides : kSides)
    if (vk == sides.generic) return sides.left;
  return vk;
}

BYTE GenericKey(BYTE vk) {
  for (const Sides &sides : kSides)
    if (vk == sides.left || vk == sides.right) return sides.generic;
  return vk;
}

LPARAM KeyScanBits(BYTE vk) {
  Scan scan = ScanOf(vk);
  return (static_cast<LPARAM>(scan.code) << 16) | (scan.extended ? (1L << 24) : 0);
}

void ApplyKey(std::array<BYTE, 256> &keys, BYTE vk, bool down) {
  SetState(keys, vk, down);
  for (const Sides &sides : kSides)
    if (vk == sides.left || vk == sides.right)
      SetState(keys, sides.generic, ((keys[sides.left] | keys[sides.right]) & 0x80) != 0);
}

WCHAR CharacterOf(const MSG &msg, const std::array<BYTE, 256> &keys) {
  BYTE vk = static_cast<BYTE>(msg.wParam);
  if (vk == VK_PACKET) return HIWORD(msg.lParam);
  bool shift = keys[VK_SHIFT] & 0x80, control = keys[VK_CONTROL] & 0x80, alt = keys[VK_MENU] & 0x80;
  bool caps = keys[VK_CAPITAL] & 1;
  if (control && alt) return 0;  // the US layout has no AltGr characters
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return static_cast<WCHAR>(vk - 'A' + 1);
    return static_cast<WCHAR>((shift != caps) ? vk : vk + ('a' - 'A'));
  }
  if (control) return 0;
  static const struct {
    BYTE vk;
    char plain;
    char shifted;
  } kKeys[] = {
      {'0', '0', ')'},           {'1', '1', '!'},       {'2', '2', '@'},         {'3', '3', '#'},
      {'4', '4', '$'},           {'5', '5', '%'},       {'6', '6', '^'},         {'7', '7', '&'},
      {'8', '8', '*'},           {'9', '9', '('},       {VK_SPACE, ' ', ' '},    {VK_RETURN, '\r', '\r'},
      {VK_BACK, '\b', '\b'},     {VK_TAB, '\t', '\t'},  {VK_ESCAPE, 27, 27},     {VK_OEM_1, ';', ':'},
      {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'},
      {VK_OEM_2, '/', '?'},      {VK_OEM_3, '`', '~'},  {VK_OEM_4, '[', '{'},    {VK_OEM_5, '\\', '|'},
      {VK_OEM_6, ']', '}'},      {VK_OEM_7, '\'', '"'}, {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'},
      {VK_SUBTRACT, '-', '-'},   {VK_DECIMAL, '.', '.'}, {VK_DIVIDE, '/', '/'},
  };
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<WCHAR>('0' + vk - VK_NUMPAD0);
  for (const auto &key : kKeys)
    if (key.vk == vk) return static_cast<WCHAR>(shift ? key.shifted : key.plain);
  return 0;
}

}  // namespace ui

using namespace ui;

UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType) {
  constexpr UINT kVirtualKeyToScanCode = 0, kVirtualKeyToCharacter = 2;
  if (mapType == kVirtualKeyToScanCode) return static_cast<UINT>(KeyScanBits(static_cast<BYTE>(code)) >> 16) & 0xFF;
  if (mapType == kVirtualKeyToCharacter) {
    std::array<BYTE, 256> none{};
    return CharacterOf(MSG{nullptr, WM_KEYDOWN, code, 0, 0, {}}, none);
  }
  Trace("MapVirtualKeyW", "this map type is not implemented");
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
