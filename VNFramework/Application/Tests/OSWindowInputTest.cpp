// The main window's key and wheel translation, as a table of messages and
// key state.
#include "Application/OSWindowInput.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using VN::KeyCode;

// Holds the keys reported as down. TranslateKeyMessage takes a plain function pointer, which
// cannot capture state, so each case loads its keys here first.
std::set<int> g_down;
bool IsDown(int key) { return g_down.count(key) != 0; }

TEST(OSWindowInput, KeyMessagesGiveTheirCodesSidesAndPreviousState) {
  // Each row gives a message (key, flags, keyDown, system) with the down set, then the expected
  // pass result, code, sides and previous state. "A down" and "A up" differ only in keyDown, and
  // their codes differ by 0x20000000. "A auto-repeated" adds KF_REPEAT, which leaves the code
  // unchanged and sets previousDown.
  const struct {
    const char *name;
    std::set<int> down;
    UINT key;
    UINT flags;
    bool keyDown;
    bool system;
    bool passes;
    DWORD code;
    DWORD sides;
    bool previousDown;
  } cases[] = {
      {"A down, left Ctrl", {VK_CONTROL, VK_LCONTROL}, 0x41, 0, true, false, true, 0x21410000, 0x4, false},
      {"A auto-repeated", {VK_CONTROL, VK_LCONTROL}, 0x41, KF_REPEAT, true, false, true, 0x21410000, 0x4, true},
      {"A up", {VK_CONTROL, VK_LCONTROL}, 0x41, 0, false, false, true, 0x01410000, 0x4, true},
      {"F4 system, left Alt", {VK_MENU, VK_LMENU}, 0x73, KF_ALTDOWN, true, true, true, 0x24730000, 0x10, false},
      {"Alt without the context code", {VK_MENU, VK_LMENU}, 0x73, 0, true, true, true, 0x20730000, 0, false},
      {"right Shift", {VK_SHIFT, VK_RSHIFT}, 0x42, 0, true, false, true, 0x22420000, 0x2, false},
      {"left Windows key", {VK_LWIN}, 0x43, 0, true, false, true, 0x28430000, 0x40, false},
      {"Ctrl+Alt without key", {VK_CONTROL, VK_LCONTROL, VK_MENU}, 0, KF_ALTDOWN, true, false, true, 0x05000000, 0x4, false},
      {"lone Ctrl without key", {VK_CONTROL}, 0, 0, true, false, false, 0, 0, false},
      {"system without key", {}, 0, 0, false, true, true, 0, 0, false},
  };
  for (const auto &c : cases) {
    g_down = c.down;
    KeyCode code;
    ASSERT_EQ(VN::TranslateKeyMessage(c.key, c.flags, c.keyDown, c.system, &IsDown, code), c.passes) << c.name;
    // A case that does not pass has no code to compare.
    if (!c.passes) continue;
    EXPECT_EQ(code.code, c.code) << c.name;
    EXPECT_EQ(code.sides, c.sides) << c.name;
    EXPECT_EQ(code.previousDown, c.previousDown) << c.name;
  }
}

TEST(OSWindowInput, CharactersCarryTheirModifiersButNoSidesAndNothingUnderAWindowsKey) {
  KeyCode code;
  g_down = {VK_SHIFT, VK_LSHIFT};
  ASSERT_TRUE(VN::TranslateCharMessage(0x41, 0, &IsDown, code));
  EXPECT_EQ(code.code, 0x02000041u);
  EXPECT_EQ(code.sides, 0u);
  g_down = {};
  ASSERT_TRUE(VN::TranslateCharMessage(0x61, KF_ALTDOWN, &IsDown, code));
  EXPECT_EQ(code.code, 0x04000061u);
  g_down = {VK_RWIN};
  // With a Windows key down, the character is refused.
  EXPECT_FALSE(VN::TranslateCharMessage(0x41, 0, &IsDown, code));
}

// remainder carries between calls. The trace: 240 completes at once and returns true only once,
// with remainder 0 and direction 1. Then 40, 80 and 120 accumulate, and only the third call
// returns true, leaving 0. With first argument 1, -250 returns true, leaves -10 and sets direction
// 2.
TEST(OSWindowInput, AWheelMessageGivesOneCallHoweverManyNotchesItCompletes) {
  int remainder = 0;
  LONG direction = -1;
  EXPECT_TRUE(VN::AddWheelDelta(0, 240, remainder, direction));
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(remainder, 0);
  EXPECT_FALSE(VN::AddWheelDelta(0, 40, remainder, direction));
  EXPECT_FALSE(VN::AddWheelDelta(0, 40, remainder, direction));
  EXPECT_TRUE(VN::AddWheelDelta(0, 40, remainder, direction));
  EXPECT_EQ(remainder, 0);
  EXPECT_TRUE(VN::AddWheelDelta(1, -250, remainder, direction));
  EXPECT_EQ(direction, 2);
  EXPECT_EQ(remainder, -10);
}

}  // namespace
