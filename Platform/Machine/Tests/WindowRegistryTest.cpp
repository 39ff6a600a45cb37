// The daemon's window registry on its own: who may enter a window, how
// names match, and the z-order across processes.
#include <gtest/gtest.h>

#include "WindowRegistry.h"

namespace machine {
namespace {

// Two process ids. Window builds each hwnd from one of them, so the two processes' windows never
// share a handle.
constexpr uint32_t kA = 1000, kB = 2000;

// Builds a visible 100 by 100 window at (left, top). Its hwnd is the process id shifted left 10
// bits, with the window number in the low bits; kA 1000 and number 1 give 1000*1024+1 = 1024001.
WindowState Window(uint32_t processId, uint32_t number, std::u16string className, std::u16string title,
                   int32_t left = 0, int32_t top = 0, uint32_t flags = kWindowVisible) {
  WindowState state;
  state.hwnd = (uint64_t{processId} << 10) | number;
  state.processId = processId;
  state.className = std::move(className);
  state.title = std::move(title);
  state.left = left;
  state.top = top;
  state.right = left + 100;
  state.bottom = top + 100;
  state.flags = flags;
  return state;
}

TEST(WindowRegistry, AProcessEntersAndRemovesOnlyItsOwnWindows) {
  WindowRegistry registry;
  WindowState a = Window(kA, 1, u"Panel", u"");
  WindowState forged = a;
  forged.processId = kB;
  // The forged state's hwnd carries kA's bits but claims kB, so Update refuses it, and Remove by
  // kB fails the same way.
  EXPECT_FALSE(registry.Update(forged, 0));
  EXPECT_TRUE(registry.Update(a, 0));
  EXPECT_FALSE(registry.Remove(kB, a.hwnd));
  EXPECT_EQ(registry.size(), 1u);
  struct Case {
    uint64_t hwnd;
    bool belongs;
  } cases[] = {{a.hwnd, true}, {uint64_t{kA} << 10, false}, {a.hwnd | (uint64_t{1} << 40), false}, {0, false}};
  for (const Case &c : cases) EXPECT_EQ(WindowRegistry::BelongsTo(c.hwnd, kA), c.belongs) << std::hex << c.hwnd;
}

TEST(WindowRegistry, ClassesMatchWithoutCaseTitlesExactlyAndTheTopWindowWins) {
  WindowRegistry registry;
  WindowState lower = Window(kA, 1, u"Panel\u00e9", u"One");
  WindowState upper = Window(kB, 1, u"PANEL\u00c9", u"Two");
  registry.Update(lower, 0);
  registry.Update(upper, 0);
  // Both windows match the name without case, including é against É; upper was entered last, so it
  // is on top and wins.
  EXPECT_EQ(registry.FindByName(u"panel\u00e9", std::nullopt), upper.hwnd);
  EXPECT_EQ(registry.FindByName(std::nullopt, u"One"), lower.hwnd);
  // Titles compare exactly, so "one" misses "One" and the lookup gives 0.
  EXPECT_EQ(registry.FindByName(u"Panel\u00e9", u"one"), 0u);
  // kWindowRaised puts lower above upper, so the same class lookup now finds it.
  registry.Update(lower, kWindowRaised);
  EXPECT_EQ(registry.FindByName(u"PANEL\u00c9", std::nullopt), lower.hwnd);
}

TEST(WindowRegistry, APointFindsTheTopVisibleWindowAndADeadProcessLeavesNothing) {
  WindowRegistry registry;
  WindowState below = Window(kA, 1, u"A", u"", 0, 0);
  WindowState above = Window(kB, 1, u"B", u"", 50, 50);
  WindowState hidden = Window(kB, 2, u"C", u"", 0, 0, 0);
  for (const WindowState &state : {below, above, hidden}) registry.Update(state, 0);
  registry.Update(above, kWindowActivated);
  // (60,60) lies in both below (0..100) and above (50..150), and activated above is on top.
  // (10,10) lies in below and hidden, and hidden is not visible.
  EXPECT_EQ(registry.At(60, 60), above.hwnd);
  EXPECT_EQ(registry.At(10, 10), below.hwnd);
  EXPECT_EQ(registry.At(500, 500), 0u);
  EXPECT_EQ(registry.foreground(), above.hwnd);
  EXPECT_EQ(registry.List().front().hwnd, hidden.hwnd);
  // Removing kB drops its two windows, clears the foreground it held, and leaves below at z 0.
  EXPECT_EQ(registry.RemoveProcess(kB).size(), 2u);
  EXPECT_EQ(registry.foreground(), 0u);
  EXPECT_EQ(registry.At(60, 60), below.hwnd);
  EXPECT_EQ(registry.Entry(below.hwnd)->z, 0u);
}

}  // namespace
}  // namespace machine
