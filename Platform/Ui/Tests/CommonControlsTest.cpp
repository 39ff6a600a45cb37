// The common controls: initialisation checks its argument, and the progress
// bar keeps its range, position, step and colours as the messages set them
// and paints the filled part of its client area in the bar colour.
#include "WindowTesting.h"

#include <commctrl.h>

#include <ui/NullDriver.h>

namespace uitest {
namespace {

TEST(CommonControls, InitialisationChecksTheStructureSize) {
  // Called once without an argument to check; the cases below then vary only what
  // InitCommonControlsEx is given.
  InitCommonControls();
  // One call per case: given false passes a null pointer instead of controls, and result is the
  // BOOL expected back. Only a dwSize equal to the structure's size succeeds; 0 and a size 4 bytes
  // too large both fail.
  struct Case {
    const char *name;
    bool given;
    INITCOMMONCONTROLSEX controls;
    BOOL result;
  } cases[] = {
      {"no structure", false, {}, FALSE},
      {"size 0", true, {0, ICC_PROGRESS_CLASS}, FALSE},
      {"size too large", true, {sizeof(INITCOMMONCONTROLSEX) + 4, ICC_PROGRESS_CLASS}, FALSE},
      {"progress class", true, {sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS}, TRUE},
      {"the usual classes", true, {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES}, TRUE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(InitCommonControlsEx(c.given ? &c.controls : nullptr), c.result) << c.name;
}

// Registers the progress class before creating the bar, and turns the rectangle into a position
// and size: {4, 20, 196, 36} gives a 192 x 16 child at (4, 20) in the parent's client area.
HWND MakeProgressBar(HWND parent, RECT rect) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  EXPECT_TRUE(InitCommonControlsEx(&controls));
  return CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
}

// Each message in order, with its result and the position after it.
TEST(CommonControls, ProgressBarMessagesKeepRangePositionAndStep) {
  OnFreshThread([] {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, {0, 0, 200, 60});
    HWND bar = MakeProgressBar(parent, {4, 20, 196, 36});
    ASSERT_NE(bar, nullptr);
    // Each step sends one message and expects its return value; the setters return the previous
    // value. PBM_SETRANGE packs the low end in the low word and the high end in the high word, so
    // 0x640000 is 0 to 100, and it returns the old range packed the same way. 150 on 0 to 100
    // returns the old 40 and clamps to 100. A step of 3 walks 10, 13, then after the delta 93, 96,
    // 99, and 99 + 3 = 102 wraps to 2. Moving to 20 to 50 pulls 2 up to 20.
    struct Step {
      const char *name;
      UINT message;
      WPARAM wParam;
      LPARAM lParam;
      LRESULT result;
      LRESULT position;
    } steps[] = {
        {"a new bar is at 0", PBM_GETPOS, 0, 0, 0, 0},
        {"the range 0 to 100 (the previous one is the same)", PBM_SETRANGE, 0, 0x640000, 0x640000, 0},
        {"set to 40", PBM_SETPOS, 40, 0, 0, 40},
        {"above the range stops at its end", PBM_SETPOS, 150, 0, 40, 100},
        {"set to 10", PBM_SETPOS, 10, 0, 100, 10},
        {"the step was 10", PBM_SETSTEP, 3, 0, 10, 10},
        {"one step", PBM_STEPIT, 0, 0, 10, 13},
        {"forward by 80", PBM_DELTAPOS, 80, 0, 13, 93},
        {"two steps", PBM_STEPIT, 0, 0, 93, 96},
        {"", PBM_STEPIT, 0, 0, 96, 99},
        {"past the end starts over from the low end", PBM_STEPIT, 0, 0, 99, 2},
        {"a range 20 to 50 moves the position into it", PBM_SETRANGE, 0, MAKELPARAM(20, 50), 0x640000, 20},
        {"the low end", PBM_GETRANGE, TRUE, 0, 20, 20},
        {"the high end", PBM_GETRANGE, FALSE, 0, 50, 20},
        {"the bar colour was the default", PBM_SETBARCOLOR, 0, RGB(200, 0, 0), static_cast<LRESULT>(CLR_DEFAULT), 20},
        {"the previous bar colour", PBM_SETBARCOLOR, 0, RGB(0, 200, 0), RGB(200, 0, 0), 20},
    };
    for (const Step &step : steps) {
      EXPECT_EQ(SendMessageW(bar, step.message, step.wParam, step.lParam), step.result) << step.name;
      // Read after every step, so a message that should leave the position alone is checked as
      // well.
      EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), step.position) << step.name;
    }
    // PBM_GETRANGE also fills a PBRANGE through lParam with both ends, besides returning the end
    // that wParam picks.
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 20);
    EXPECT_EQ(range.iHigh, 50);
    DestroyWindow(parent);
  });
}

// The bar of 100 pixels at (10, 20) in its window: the filled part is as wide
// as the position's share of the range.
TEST(CommonControls, ProgressBarPaintsItsFilledPartInTheBarColour) {
  // Distinct bar and background colours, so each sampled pixel shows which part it belongs to.
  constexpr COLORREF kBar = RGB(220, 20, 30), kBack = RGB(10, 40, 200);
  OnFreshThread([&] {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, {0, 0, 200, 60});
    HWND bar = MakeProgressBar(parent, {10, 20, 110, 36});
    SendMessageW(bar, PBM_SETBARCOLOR, 0, kBar);
    SendMessageW(bar, PBM_SETBKCOLOR, 0, kBack);
    struct Case {
      int position;
      // The rightmost filled column in bar coordinates: on this 100-pixel bar with the range 0 to
      // 100, position p fills columns 0 to p - 1, so 50 fills 0 to 49 and 0 fills none.
      LONG lastFilled;  // -1: nothing filled
    } cases[] = {{50, 49}, {0, -1}, {100, 99}, {3, 2}};
    for (const Case &c : cases) {
      SendMessageW(bar, PBM_SETPOS, c.position, 0);
      // Paints now, before the parent's pixels are read.
      UpdateWindow(bar);
      ui::null::Pixels pixels;
      ASSERT_TRUE(ui::null::ReadPixels(parent, &pixels));
      // Samples both ends of the bar and the columns on either side of the fill's edge; a value
      // outside 0 to 99, the edge of an empty or full bar, is skipped.
      for (LONG x : {LONG{0}, c.lastFilled, c.lastFilled + 1, LONG{99}}) {
        if (x < 0 || x > 99) continue;
        // Rows 0 and 15 are the bar's top and bottom rows, its height being 36 - 20 = 16; bar
        // column x is parent column 10 + x.
        for (LONG y : {0, 15})
          EXPECT_EQ(pixels.At(10 + x, 20 + y), x <= c.lastFilled ? kBar : kBack)
              << "position " << c.position << " at " << x << "," << y;
      }
    }
    DestroyWindow(parent);
  });
}

}  // namespace
}  // namespace uitest
