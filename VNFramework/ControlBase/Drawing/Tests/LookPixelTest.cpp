// A whole look drawn through the GDI+ renderer into a Null-driver window
// with a machine's fonts: a colour client part, two docked image parts and a
// label.
#include <gtest/gtest.h>

#include "ControlBase/Drawing/Look.h"
#include "ApplicationMachineTest.h"
#include "DrawingWindow.h"
#include "KitImages.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace {

using VN::ColorRGBAf;
using VN::LDockedPart;
using VN::LLook;
using VN::LRenderer;
using VN::LVisualPartDescriptor;
using VN::PartImageRef;
using VN::PointT;
using VN::RCPtr;
using VN::RectT;
using String = LLook::String;

class LookPixelTest : public VN::Testing::ApplicationMachineTest {
 protected:
  static RCPtr<VN::LColorizer> Solid(DWORD argb) {
    ColorRGBAf color;
    color.FromARGB(argb);
    return VN::LColorizer::Create(u"solid", VN::LColorizer::kSolidFill, color, ColorRGBAf(), 0, 0, 0, 0);
  }
  static RCPtr<LVisualPartDescriptor> Image(const char16_t *file, LONG size, LONG resizeType) {
    PartImageRef image;
    image.file = String(file);
    image.width = size;
    image.height = size;
    return LVisualPartDescriptor::CreateWithImage(u"image", image, resizeType, RCPtr<VN::LColorizer>(), 1.0f,
                                                  PartImageRef());
  }
};

// The look is 100 by 30, so the client part spans x 6 to 93 after its 6-pixel insets. The left
// docked part is anchored left, top and bottom (1 | 2 | 8) at a fixed width of 6, giving the
// column (0, 0, 6, 30). The right part is anchored right and top (4 | 2), 2 down, at its own 4 by
// 4 size, so it covers x 96 to 99 and y 2 to 5.
TEST_F(LookPixelTest, PartsShowTheirColoursAndTheLabelStaysInsideItsBox) {
  constexpr DWORD kClient = 0xFF2040C0;
  RCPtr<VN::LLookDescriptor> descriptor = VN::LLookDescriptor::Create(u"look");
  descriptor->SetClientPart(LDockedPart::Create(
      LVisualPartDescriptor::CreateWithColorizer(u"client", Solid(kClient), 1, 1, 0, 1.0f, PartImageRef()),
      LDockedPart::kAllOffsets, 6, 0, -6, 0, false, 0, false, 0));
  // Left edge: Tile3 tiled down a 6-pixel column; right edge: Tavra1 at its size.
  descriptor->nonClientParts.Add(LDockedPart::Create(Image(u"::Tile3.png", 3, LRenderer::kResizeTile), 1 | 2 | 8, 0, 0,
                                                     0, 0, true, 6, false, 0));
  descriptor->nonClientParts.Add(
      LDockedPart::Create(Image(u"::Tavra1.png", 4, 0), 4 | 2, 0, 2, 0, 0, false, 0, false, 0));
  // The label box is left 10, right 100 - 10 = 90, top 4 and bottom 30 - 4 = 26, which is the
  // rectangle (10, 4, 80, 22) checked below; the ink part is a white solid fill.
  VN::LookTextProperties text;
  text.textLeftAbs = 10;
  text.textRightRel = 1;
  text.textRightAbs = -10;
  text.textTopAbs = 4;
  text.textBottomRel = 1;
  text.textBottomAbs = -4;
  descriptor->SetTextProperties(
      text, LVisualPartDescriptor::CreateWithColorizer(u"ink", Solid(0xFFFFFFFF), 1, 1, 2, 1.0f, PartImageRef()));

  RCPtr<LLook> look = LLook::Create(descriptor, false);
  look->SetSize(PointT<LONG>(100, 30));
  look->SetFont(VN::LFont::GetFont(String(u"DejaVu Sans"), 9, VN::LFont::kRegular));
  look->SetText(String(u"Hello"));

  RCPtr<VN::LGDIRenderer> renderer(new VN::LGDIRenderer);
  // The window is 120 by 40 and larger than the look, so pixels past x 99 stay at the black
  // background.
  VN::Testing::DrawingWindow window(renderer, 120, 40, RGB(0, 0, 0));
  VN::RectRegion dirty;
  dirty.AddRect(VN::EdgeRect{0, 0, 120, 40});
  // The client is drawn first, then the docked parts over it, then the label last, so the ink lies
  // on top of the client colour.
  window.Frame({RectT<LONG>(0, 0, 120, 40)}, [&](LRenderer &) {
    look->DrawClientPart(renderer, dirty);
    look->DrawDockedParts(renderer, dirty);
    look->DrawLabelText(renderer, dirty, PointT<double>());
  });

  using VN::Testing::Tavra1Pixel;
  using VN::Testing::Tile3Pixel;
  struct Case {
    LONG x, y;
    DWORD argb;
  };
  // The tiled column repeats every 3 pixels, so (4, 25) reads Tile3 pixel (4 % 3, 25 % 3) = (1,
  // 1). (96, 8) lies below the right part and outside the client, so it stays black, as does (100,
  // 10) past the look.
  const Case cases[] = {
      {0, 0, Tile3Pixel(0, 0)}, {4, 25, Tile3Pixel(1, 1)}, {5, 29, Tile3Pixel(2, 2)},
      {96, 2, Tavra1Pixel(0, 0)}, {98, 4, Tavra1Pixel(2, 2)},
      {6, 0, kClient}, {93, 29, kClient}, {50, 1, kClient}, {50, 28, kClient},
      {100, 10, 0}, {96, 8, 0}, {93, 8, kClient},
  };
  // Only the low 24 bits are compared because the window pixel holds RGB without alpha.
  for (const Case &c : cases) EXPECT_EQ(window.Pixel(c.x, c.y), c.argb & 0xFFFFFF) << c.x << "," << c.y;

  const RectT<LONG> textBox(10, 4, 80, 22);
  int inked = 0;
  // Every client-area pixel that is not the client colour is counted as ink and must lie inside
  // the label box.
  for (LONG y = 0; y < 30; ++y) {
    for (LONG x = 6; x < 94; ++x) {
      if (window.Pixel(x, y) == (kClient & 0xFFFFFF)) continue;
      if (x >= 96 && y >= 2 && y < 6) continue;  // the right part
      ++inked;
      EXPECT_TRUE(x >= textBox.x && x < textBox.Right() && y >= textBox.y && y < textBox.Bottom()) << x << "," << y;
    }
  }
  // Requiring more than 20 inked pixels shows that the label really drew.
  EXPECT_GT(inked, 20);
}

}  // namespace
