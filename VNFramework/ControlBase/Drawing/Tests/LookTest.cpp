// Looks and visual parts built from descriptors: layout, colours at points,
// the part cache, and drawing through the GDI+ renderer into a window.
#include "ControlBase/Drawing/Look.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "DrawingWindow.h"
#include "ExceptionText.h"
#include "KitImages.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "TestApplication.h"

namespace {

using VN::ColorRGBAf;
using VN::LColorizer;
using VN::LDockedPart;
using VN::LLook;
using VN::LLookDescriptor;
using VN::LRenderer;
using VN::LVisualPart;
using VN::LVisualPartDescriptor;
using VN::PartImageRef;
using VN::PointT;
using VN::RCPtr;
using VN::RectT;
using String = LLook::String;

// Wraps a packed 0xAARRGGBB colour in a solid-fill colorizer; the second colour and the four
// trailing numbers are left at their defaults.
RCPtr<LColorizer> Solid(DWORD argb) {
  ColorRGBAf color;
  color.FromARGB(argb);
  return LColorizer::Create(u"solid", LColorizer::kSolidFill, color, ColorRGBAf(), 0, 0, 0, 0);
}

// A colour-fill part of the given own size; resize type 0 is stretch and the alpha multiplier
// scales the colour's alpha.
RCPtr<LVisualPartDescriptor> ColourPart(DWORD argb, LONG width, LONG height, LONG resizeType = 0, float alpha = 1) {
  return LVisualPartDescriptor::CreateWithColorizer(u"fill", Solid(argb), width, height, resizeType, alpha,
                                                    PartImageRef());
}

// An image part cut from the rectangle x, y, width, height of a kit image, optionally tinted by a
// colorizer, with alpha 1 and no mask.
RCPtr<LVisualPartDescriptor> ImagePart(const char16_t *file, LONG x, LONG y, LONG width, LONG height,
                                       LONG resizeType = 0, const RCPtr<LColorizer> &colorizer = {}) {
  PartImageRef image;
  image.file = String(file);
  image.x = x;
  image.y = y;
  image.width = width;
  image.height = height;
  return LVisualPartDescriptor::CreateWithImage(u"image", image, resizeType, colorizer, 1.0f, PartImageRef());
}

// A client part with these offsets.
RCPtr<LDockedPart> Client(const RCPtr<LVisualPartDescriptor> &part, LONG left = 0, LONG top = 0, LONG right = 0,
                          LONG bottom = 0) {
  // kAllOffsets anchors all four sides, so negative right and bottom offsets inset the part from
  // the look's far edges.
  return LDockedPart::Create(part, LDockedPart::kAllOffsets, left, top, right, bottom, false, 0, false, 0);
}

// Docked parts are added in the listed order after the client part is set.
RCPtr<LLookDescriptor> LookOf(const RCPtr<LDockedPart> &client, std::initializer_list<RCPtr<LDockedPart>> docked = {}) {
  RCPtr<LLookDescriptor> look = LLookDescriptor::Create(u"look");
  look->SetClientPart(client);
  for (const RCPtr<LDockedPart> &part : docked) look->nonClientParts.Add(part);
  return look;
}

class LookTest : public testing::Test {
 protected:
  RCPtr<VN::Testing::TestApplication> app =
      VN::Testing::TestApplication::Create(VN::LControlFactory::Create(String(u"Test")));
};

// In a 10 by 8 look the client offsets 2, 1, -3, -1 give x 2, y 1, width 10 - 3 - 2 = 5 and height
// 8 - 1 - 1 = 6. Anchor bits are 1 left, 2 top, 4 right and 8 bottom. With no horizontal anchor
// the part is centred on the free width, which integer-halves toward zero: 10 - 5 = 5 gives 2, and
// 10 - 15 = -5 gives -2.
TEST_F(LookTest, ClientAndDockedPartsArePlacedByTheirOffsetsAndAnchors) {
  RCPtr<LVisualPartDescriptor> part = ColourPart(0xFF00FF00, 5, 4);
  struct Case {
    const char *what;
    RCPtr<LDockedPart> docked;
    RectT<LONG> expected;  // in a look of 10 x 8
  };
  const Case cases[] = {
      {"left and top", LDockedPart::Create(part, 1 | 2, 1, 2, 0, 0, false, 0, false, 0), {1, 2, 5, 4}},
      {"right and bottom", LDockedPart::Create(part, 4 | 8, 0, 0, -1, -2, false, 0, false, 0), {4, 2, 5, 4}},
      {"both sides stretch", LDockedPart::Create(part, 15, 1, 1, -1, -1, false, 0, false, 0), {1, 1, 8, 6}},
      {"own width, centred: free 5 gives 2", LDockedPart::Create(part, 2, 0, 0, 0, 0, false, 0, false, 0),
       {2, 0, 5, 4}},
      {"free -5 gives -2", LDockedPart::Create(part, 2, 0, 0, 0, 0, true, 15, true, 9), {-2, 0, 15, 9}},
  };
  for (const Case &c : cases) {
    RCPtr<LLook> look = LLook::Create(LookOf(Client(part, 2, 1, -3, -1), {c.docked}), false);
    // Before any size is set, the look holds either no docked rectangles or a zero size.
    EXPECT_TRUE(look->GetDockedRects().empty() || look->GetSize() == PointT<LONG>());
    look->SetSize(PointT<LONG>(10, 8));
    EXPECT_EQ(look->GetClientRect(), RectT<LONG>(2, 1, 5, 6)) << c.what;
    ASSERT_EQ(look->GetDockedRects().size(), 1u);
    EXPECT_EQ(look->GetDockedRects()[0], c.expected) << c.what;
  }
  // A left offset of 14 reaches past the width of 10, so the client's left edge is held at 10 with
  // width 0 rather than going negative.
  RCPtr<LLook> beyond = LLook::Create(LookOf(Client(part, 14, 2, 0, 0)), false);
  beyond->SetSize(PointT<LONG>(10, 8));
  EXPECT_EQ(beyond->GetClientRect(), RectT<LONG>(10, 2, 0, 6));
}

TEST_F(LookTest, ColoursAtPointsFollowTheResizeTypeAndTransparency) {
  RCPtr<LVisualPartDescriptor> tiled = ImagePart(u"::Tile3.png", 0, 0, 0, 0, LRenderer::kResizeTile);
  RCPtr<LVisualPart> tile = tiled->GetVisualPart();
  ASSERT_TRUE(tile);
  // The drawn size 10 by 10 differs from the part's own size, so the tile lookup applies: 4.4
  // rounds to 4, 4 % 3 = 1, and 7.6 rounds to 8, 8 % 3 = 2. x = 10 falls outside the drawn size
  // and reads transparent.
  EXPECT_EQ(tile->GetColorAtPoint(PointT<float>(4.4f, 7.6f), PointT<float>(10, 10)), VN::Testing::Tile3Pixel(1, 2));
  EXPECT_EQ(tile->GetColorAtPoint(PointT<float>(10, 1), PointT<float>(10, 10)), LVisualPart::kTransparent);

  // A centred part answers its colour only inside its own size.
  RCPtr<LVisualPart> centred = ColourPart(0xFF102030, 4, 2, LRenderer::kResizeCenter)->GetVisualPart();
  // A 4 by 2 part centred in 10 by 10 starts at ((10 - 4) / 2, (10 - 2) / 2) = (3, 4), so (3, 4)
  // is its pixel (0, 0) and (2, 4) maps to column -1.
  EXPECT_EQ(centred->GetColorAtPoint(PointT<float>(3, 4), PointT<float>(10, 10)), 0xFF102030u);
  EXPECT_EQ(centred->GetColorAtPoint(PointT<float>(2, 4), PointT<float>(10, 10)), LVisualPart::kTransparent);

  // Alpha multiplier 0: transparent to hit tests.
  RCPtr<LVisualPart> invisible = ColourPart(0xFF102030, 4, 4, 0, 0.0f)->GetVisualPart();
  // The drawn size equals the own size, so the own-pixel lookup answers the colour with alpha
  // times 0, giving an alpha byte of 0.
  EXPECT_EQ(invisible->GetColorAtPoint(PointT<float>(1, 1), PointT<float>(4, 4)) >> 24, 0u);

  // Fault fix: a tiled part of no size answers transparent, not a division
  // by zero.
  LVisualPart empty(String(u"empty"), RCPtr<VN::LBitmap>(), LRenderer::kResizeTile, Solid(0xFFFFFFFF),
                    PointT<LONG>(0, 3), 1.0f, RCPtr<VN::LBitmap>());
  // The solid colorizer alone creates no bitmap. The drawn size 5 by 5 is not the part's 0 by 3,
  // and the tile width rounds to 0, so the lookup answers transparent.
  EXPECT_EQ(empty.GetColorAtPoint(PointT<float>(1, 1), PointT<float>(5, 5)), LVisualPart::kTransparent);

  // An opaque docked part answers where the client part is transparent.
  RCPtr<LLook> look = LLook::Create(
      LookOf(Client(ColourPart(0xFF0000FF, 1, 1, 0, 0.0f)),
             {LDockedPart::Create(ColourPart(0xFFFF0000, 3, 3), 1 | 2, 1, 1, 0, 0, false, 0, false, 0)}),
      false);
  look->SetSize(PointT<LONG>(10, 10));
  // At (2, 2) the red 3 by 3 part docked at (1, 1) answers; at (6, 6) only the alpha-0 client lies
  // underneath.
  EXPECT_EQ(look->GetColorAtPoint(PointT<LONG>(2, 2)), 0xFFFF0000u);
  EXPECT_EQ(look->GetColorAtPoint(PointT<LONG>(6, 6)) >> 24, 0u);
}

// Both docked parts take the one visual part that the shared descriptor caches. The cache's hold
// counts as internal, so once the last outside holder goes out of scope the part releases itself
// and clears the cache.
TEST_F(LookTest, PartsAreSharedThroughTheirDescriptorWhileSomeoneHoldsThem) {
  RCPtr<LVisualPartDescriptor> shared = ColourPart(0xFF00FF00, 2, 2);
  RCPtr<LDockedPart> first = LDockedPart::Create(shared, 1 | 2, 0, 0, 0, 0, false, 0, false, 0);
  RCPtr<LDockedPart> second = LDockedPart::Create(shared, 4 | 8, 0, 0, 0, 0, false, 0, false, 0);
  {
    RCPtr<LVisualPart> a = first->GetVisualPart();
    RCPtr<LVisualPart> b = second->GetVisualPart();
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(shared->visualPart.Get(), a.Get());
    EXPECT_EQ(a->GetInternalReferenceCount(), 1);
  }
  EXPECT_FALSE(shared->visualPart);  // held only by the cache: gone

  // No part results from an image that does not load: nothing is cached.
  RCPtr<LVisualPartDescriptor> missing = ImagePart(u"::Missing.png", 0, 0, 4, 4);
  // An image that fails to load yields no part, and nothing is cached.
  EXPECT_FALSE(missing->GetVisualPart());
  EXPECT_FALSE(missing->visualPart);
}

// Fault fix: a part whose rectangle reaches past its image, tinted by a
// colorizer, touches no pixel outside the image and draws nothing.
TEST_F(LookTest, APartReachingPastItsImageIsColorizedSafely) {
  // The 5 by 5 rectangle starting at (2, 2) takes the part's width of 5 even though it reaches
  // past the image. Its pixel (1, 1) reads 0, and drawing it at 5 by 5 leaves window pixel (1, 1)
  // black.
  RCPtr<LVisualPartDescriptor> beyond = ImagePart(u"::Tavra1.png", 2, 2, 5, 5, 0, Solid(0xFFFFFFFF));
  RCPtr<LVisualPart> part = beyond->GetVisualPart();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetWidth(), 5);
  EXPECT_EQ(part->GetColorAtPoint(1, 1), 0u);
  RCPtr<VN::LGDIRenderer> renderer(new VN::LGDIRenderer);
  VN::Testing::DrawingWindow window(renderer, 10, 10, RGB(0, 0, 0));
  window.Frame({RectT<LONG>(0, 0, 10, 10)}, [&](LRenderer &r) { part->Draw(r, PointT<float>(5, 5)); });
  EXPECT_EQ(window.Pixel(1, 1), 0u);
}

TEST_F(LookTest, DrawingFillsThePartsInsideTheDirtyRegionOnly) {
  RCPtr<VN::LGDIRenderer> renderer(new VN::LGDIRenderer);
  VN::Testing::DrawingWindow window(renderer, 30, 20, RGB(0, 0, 0));
  // In a 20 by 12 look the client spans x 2 to 17 and y 2 to 9. The red part's docked strip is (0,
  // 0, 20, 6), and its 4 by 2 colour is centred at (8, 2). The green part has alpha 0, and the
  // yellow part is offset 40 to the right, outside the look.
  RCPtr<LLook> look = LLook::Create(
      LookOf(Client(ColourPart(0xFF0000FF, 1, 1), 2, 2, -2, -2),
             {LDockedPart::Create(ColourPart(0xFFFF0000, 4, 2, LRenderer::kResizeCenter), 1 | 2 | 4, 0, 0, 0, 0, false,
                                  0, true, 6),
              LDockedPart::Create(ColourPart(0xFF00FF00, 3, 3, 0, 0.0f), 4 | 8, 0, 0, 0, 0, false, 0, false, 0),
              LDockedPart::Create(ColourPart(0xFFFFFF00, 2, 2), 1 | 2, 40, 0, 0, 0, false, 0, false, 0)}),
      false);
  look->SetSize(PointT<LONG>(20, 12));
  VN::RectRegion dirty;
  dirty.AddRect(VN::EdgeRect{0, 0, 20, 12});
  window.Frame({RectT<LONG>(0, 0, 30, 20)}, [&](LRenderer &) {
    look->DrawClientPart(renderer, dirty);
    look->DrawDockedParts(renderer, dirty);
  });
  struct Case {
    LONG x, y;
    DWORD rgb;
  };
  // (8, 1) lies in the red strip but above its centred 4 by 2, so nothing is filled there.
  const Case cases[] = {
      {2, 2, 0x0000FF},   {17, 9, 0x0000FF}, {1, 9, 0},        {18, 9, 0},   // client inset by 2
      {8, 2, 0xFF0000},   {11, 3, 0xFF0000}, {7, 2, 0x0000FF}, {12, 3, 0x0000FF},  // centred 4 x 2 in 20 x 6
      {8, 1, 0}, {19, 11, 0},  // the invisible part draws nothing
      {25, 5, 0},  // outside the look
  };
  for (const Case &c : cases) EXPECT_EQ(window.Pixel(c.x, c.y), c.rgb) << c.x << "," << c.y;

  // Only the dirty region is drawn, and the draw region limits it further.
  look->drawRegion.AddRect(VN::EdgeRect{0, 0, 10, 12});
  VN::RectRegion right;
  right.AddRect(VN::EdgeRect{5, 0, 20, 12});
  window.Frame({RectT<LONG>(0, 0, 30, 20)}, [&](LRenderer &r) {
    ColorRGBAf black;
    black.FromARGB(0xFF000000);
    // The frame starts from black, so only this frame's drawing shows.
    r.FillRect(RectT<LONG>(0, 0, 30, 20), black, true);
    look->DrawClientPart(renderer, right);
  });
  EXPECT_EQ(window.Pixel(6, 9), 0x0000FFu);
  EXPECT_EQ(window.Pixel(3, 9), 0u) << "outside the dirty region";
  EXPECT_EQ(window.Pixel(12, 9), 0u) << "outside the draw region";
}

TEST_F(LookTest, ABitmapTextForegroundThrows) {
  RCPtr<LLookDescriptor> descriptor = LookOf(Client(ColourPart(0xFF0000FF, 1, 1)));
  VN::LookTextProperties text;
  text.textRightRel = 1;
  text.textBottomRel = 1;
  // The text foreground is an image part, so the part is bitmap-backed.
  descriptor->SetTextProperties(text, ImagePart(u"::Tile3.png", 0, 0, 0, 0));
  RCPtr<LLook> look = LLook::Create(descriptor, false);
  look->SetSize(PointT<LONG>(20, 10));
  EXPECT_TRUE(look->SetText(String(u"x")));
  RCPtr<VN::LGDIRenderer> renderer(new VN::LGDIRenderer);
  VN::Testing::DrawingWindow window(renderer, 20, 10);
  VN::RectRegion dirty;
  dirty.AddRect(VN::EdgeRect{0, 0, 20, 10});
  window.Frame({RectT<LONG>(0, 0, 20, 10)}, [&](LRenderer &) {
    // Drawing the label with a bitmap foreground throws a domain_error carrying exactly this
    // message.
    EXPECT_EQ(VN::Testing::ExceptionText<std::domain_error>(
                  [&] { look->DrawLabelText(renderer, dirty, PointT<double>()); }),
              "Domain Error : Bitmap fill for text foreground part not yet implemented. : VN::LLook::DrawLabelText : "
              "ControlBase\\Look : Line 289");
  });
}

}  // namespace
