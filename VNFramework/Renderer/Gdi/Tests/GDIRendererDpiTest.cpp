// The GDI+ renderer on a 120-DPI screen: measured widths are scaled back to
// 96 DPI (0.8 times) plus 3 pixels, and text is drawn at 96/120 of its size.
// A program of its own: a process reads its display settings once.
#include <gtest/gtest.h>

#include <gdiplus.h>

#include <cmath>

#include "ApplicationMachineTest.h"
#include "DrawingWindow.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace {

using VN::LFont;
using VN::LGDIRenderer;
using VN::RCPtr;
using VN::RectT;
using String = LFont::String;

class GDIRendererDpiTest : public VN::Testing::ApplicationMachineTest {
 protected:
  void SetUp() override {
    VN::Testing::ApplicationMachineTest::SetUp();
    machine::MachineConfig config;
    config.display.dpi = 120;
    ASSERT_TRUE(machine().Configure(config));
  }
};

TEST_F(GDIRendererDpiTest, WidthsAreScaledTo96DpiPlusThree) {
  RCPtr<LGDIRenderer> renderer(new LGDIRenderer);
  ASSERT_EQ(renderer->GetScreenDpi(), 120);
  RCPtr<LFont> font = LFont::GetFont(String(u"DejaVu Sans"), 9, LFont::kRegular);
  RectT<float> box;
  renderer->MeasureText(box, String(u"Hello"), font);

  // What GDI+ measures at the screen's 120 DPI: a 9-point font of 15 pixels.
  Gdiplus::Bitmap image(1, 1, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&image);
  Gdiplus::Font gdiFont(u"DejaVu Sans", 9.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
  const Gdiplus::CharacterRange whole(0, 5);
  format.SetMeasurableCharacterRanges(1, &whole);
  Gdiplus::Region region;
  graphics.MeasureCharacterRanges(u"Hello", 5, &gdiFont, Gdiplus::RectF(0, 0, 9999, 9999), &format, 1, &region);
  Gdiplus::RectF bounds;
  region.GetBounds(&bounds, &graphics);
  const float measured = bounds.X + bounds.Width;
  EXPECT_EQ(box.width, static_cast<float>(std::round(0.8 * measured + 3.0)));
  EXPECT_GT(box.width, 25.0f);
  EXPECT_LT(box.width, 48.0f);

  // Frames draw text at 96 over the surface's DPI of its size.
  VN::Testing::DrawingWindow window(renderer, 20, 20);
  window.Frame({RectT<LONG>(0, 0, 20, 20)}, [](VN::LRenderer &) {});
  EXPECT_FLOAT_EQ(renderer->GetScale(), 0.8f);
}

}  // namespace
