// The GDI+ renderer's text with a machine's fonts: metrics from the font
// file, measured boxes, and text pixels inside the measured box.
#include <gtest/gtest.h>

#include <algorithm>

#include "ApplicationMachineTest.h"
#include "DrawingWindow.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace {

using VN::LFont;
using VN::LGDIRenderer;
using VN::LRenderer;
using VN::PointT;
using VN::RCPtr;
using VN::RectT;
using String = LFont::String;

using GDIRendererTextTest = VN::Testing::ApplicationMachineTest;

TEST_F(GDIRendererTextTest, MetricsAreTheFontFilesInPixelsOfA96DpiScreen) {
  // DejaVu Sans: 2048 units per em, Windows ascent 1901, descent 483, line
  // spacing 2384; 9 points are 12 pixels at 96 DPI.
  RCPtr<LFont> font = LFont::GetFont(String(u"DejaVu Sans"), 9, LFont::kRegular);
  EXPECT_EQ(font->GetHeight(), 14);   // 13.97 + 0.499
  EXPECT_EQ(font->GetAscent(), -12);  // -11.14 - 0.499
  EXPECT_EQ(font->GetDescent(), 3);   // 2.83 + 0.499
  // A family the machine lacks measures as the generic sans-serif one.
  RCPtr<LFont> missing = LFont::GetFont(String(u"No Such Family"), 9, LFont::kRegular);
  EXPECT_EQ(missing->GetHeight(), 14);
}

TEST_F(GDIRendererTextTest, MeasuredBoxesAndTextPixelsInsideThem) {
  RCPtr<LGDIRenderer> renderer(new LGDIRenderer);
  EXPECT_EQ(renderer->GetScreenDpi(), 96);
  RCPtr<LFont> font = LFont::GetFont(String(u"DejaVu Sans"), 9, LFont::kRegular);
  RectT<float> box(1, 1, 1, 1);
  renderer->MeasureText(box, String(u""), font);
  EXPECT_EQ(box, RectT<float>());
  RectT<float> hello, spaced;
  renderer->MeasureText(hello, String(u"Hello"), font);
  renderer->MeasureText(spaced, String(u"Hello "), font);
  EXPECT_EQ(hello.x, 0.0f);
  EXPECT_EQ(hello.y, -12.0f);
  EXPECT_EQ(hello.height, 14.0f);
  EXPECT_GT(hello.width, 25.0f);
  EXPECT_LT(hello.width, 45.0f);
  EXPECT_GT(spaced.width, hello.width + 2.0f);  // trailing spaces count

  VN::Testing::DrawingWindow window(renderer, 80, 40, RGB(0, 0, 0));
  const PointT<LONG> at(10, 12);
  window.Frame({RectT<LONG>(0, 0, 80, 40)}, [&](LRenderer &r) {
    VN::ColorRGBAf white;
    white.FromARGB(0xFFFFFFFF);
    r.DrawText(String(u"Hello"), font, at, white);
  });
  int lit = 0;
  for (LONG y = 0; y < 40; ++y) {
    for (LONG x = 0; x < 80; ++x) {
      if (window.Pixel(x, y) == 0) continue;
      ++lit;
      // Drawn one pixel above the position, within the measured box.
      EXPECT_GE(x, at.x) << x << "," << y;
      EXPECT_LE(x, at.x + static_cast<LONG>(hello.width) + 1) << x << "," << y;
      EXPECT_GE(y, at.y - 1) << x << "," << y;
      EXPECT_LT(y, at.y - 1 + static_cast<LONG>(hello.height)) << x << "," << y;
    }
  }
  EXPECT_GT(lit, 20);
}

}  // namespace
