/*
 * Pure key and wheel translation: the key state comes in through a KeyDownQuery, so every result
 * depends only on the arguments. TranslateKeyMessage builds its modifier word with
 * KeyMessageModifiers. AddWheelDelta keeps no state of its own; the caller owns each axis's
 * remainder and passes it back with every message.
 */
#include "Application/OSWindowInput.h"

namespace VN {

DWORD KeyMessageModifiers(UINT keyFlags, KeyDownQuery isDown) {
  DWORD modifiers = 0;
  if (isDown(VK_SHIFT)) {
    modifiers |= KeyCode::kFlagShift;
    if (isDown(VK_LSHIFT)) modifiers |= KeyCode::kFlagLeftShift;
    if (isDown(VK_RSHIFT)) modifiers |= KeyCode::kFlagRightShift;
  }
  if (isDown(VK_CONTROL)) {
    modifiers |= KeyCode::kFlagCtrl;
    if (isDown(VK_LCONTROL)) modifiers |= KeyCode::kFlagLeftCtrl;
    if (isDown(VK_RCONTROL)) modifiers |= KeyCode::kFlagRightCtrl;
  }
  if (isDown(VK_LWIN)) modifiers |= KeyCode::kFlagWin | KeyCode::kFlagLeftWin;
  if (isDown(VK_RWIN)) modifiers |= KeyCode::kFlagWin | KeyCode::kFlagRightWin;
  // Alt comes from the message's context flag, not from the key state, so the left and right Alt
  // bits are looked at only when that flag is set.
  if (keyFlags & KF_ALTDOWN) {
    modifiers |= KeyCode::kFlagAlt;
    if (isDown(VK_LMENU)) modifiers |= KeyCode::kFlagLeftAlt;
    if (isDown(VK_RMENU)) modifiers |= KeyCode::kFlagRightAlt;
  }
  return modifiers;
}

bool TranslateKeyMessage(UINT virtualKey, UINT keyFlags, bool down, bool system, KeyDownQuery isDown, KeyCode &code) {
  const DWORD modifiers = KeyMessageModifiers(keyFlags, isDown);
  if (virtualKey != 0) {
    // A key-up always reports the key as previously down; a key-down does so only when KF_REPEAT
    // marks an auto-repeat.
    code = KeyCode::FromKey(virtualKey, down, down ? (keyFlags & KF_REPEAT) != 0 : true, modifiers);
    return true;
  }
  const bool ctrlAndAlt = (modifiers & KeyCode::kFlagCtrl) && (modifiers & KeyCode::kFlagAlt);
  if (!system && !ctrlAndAlt) return false;
  // Virtual key 0 is passed on only in system messages or with Ctrl and Alt held; the code is then
  // cut to its modifier bits and never counts as a repeat.
  code = KeyCode::FromKey(0, down, false, modifiers);
  code.code &= KeyCode::kCtrl | KeyCode::kShift | KeyCode::kAlt | KeyCode::kCmd;
  code.previousDown = false;
  return true;
}

bool TranslateCharMessage(UINT character, UINT keyFlags, KeyDownQuery isDown, KeyCode &code) {
  if (isDown(VK_LWIN) || isDown(VK_RWIN)) return false;
  DWORD modifiers = 0;
  // Unlike key messages, characters get no left or right modifier bits, and only the low 16 bits
  // of the character are kept.
  if (isDown(VK_SHIFT)) modifiers |= KeyCode::kFlagShift;
  if (isDown(VK_CONTROL)) modifiers |= KeyCode::kFlagCtrl;
  if (keyFlags & KF_ALTDOWN) modifiers |= KeyCode::kFlagAlt;
  code = KeyCode::FromCharacter(character & 0xFFFF, modifiers);
  return true;
}

bool AddWheelDelta(int axis, short delta, int &remainder, LONG &direction) {
  remainder += delta;
  // Example: remainder 100 plus delta 260 gives 360, which drops to 0 after three notches, yet
  // only one direction is returned, so the caller raises one event per message.
  if (remainder >= 120) {
    while (remainder >= 120) remainder -= 120;
    direction = axis == 0 ? 1 : 3;
    return true;
  }
  if (remainder <= -120) {
    while (remainder <= -120) remainder += 120;
    direction = axis == 0 ? 0 : 2;
    return true;
  }
  return false;
}

}  // namespace VN
