// Bitmaps from the program's "GDIPLUS" resources and in memory: the cache,
// sub-bitmaps, copies, fills and colorizing, locked pixels.
#include "Utilities/Graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ControlBase/Skins/VisualPartDescriptor.h"
#include "ExceptionText.h"
#include "KitImages.h"

namespace {

using VN::ColorRGBAf;
using VN::LBitmap;
using VN::LColorizer;
using VN::PointT;
using VN::RCPtr;
using VN::Testing::ExceptionText;
using VN::Testing::Tavra1Pixel;

// Takes the channels in the order red, green, blue, alpha, as the cases below pass them.
ColorRGBAf Rgba(float r, float g, float b, float a) { return ColorRGBAf{r, g, b, a}; }

// Every test makes its colorizer under the name "c" and passes zero for the four trailing
// arguments.
RCPtr<LColorizer> Colorizer(LONG type, const ColorRGBAf &color, const ColorRGBAf &end) {
  return LColorizer::Create(u"c", type, color, end, 0, 0, 0, 0);
}

// Resource names start with "::" and are matched without regard to case, so both other spellings
// return the cached object. A name with no resource, and the bare prefix, give an empty pointer.
TEST(BitmapTest, AResourceNameLoadsItsResourceOnceAndAMissingNameNothing) {
  RCPtr<LBitmap> first = LBitmap::GetBitmap(u"::Tavra1.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetWidth(), 4);
  EXPECT_EQ(first->GetHeight(), 4);
  EXPECT_EQ(first->GetPixelARGB(2, 1), Tavra1Pixel(2, 1));
  EXPECT_EQ(first->GetPixelARGB(3, 3), Tavra1Pixel(3, 3));
  EXPECT_EQ(LBitmap::GetBitmap(u"::TAVRA1.PNG").Get(), first.Get());
  EXPECT_EQ(LBitmap::GetBitmap(u"::tavra1.png").Get(), first.Get());
  EXPECT_FALSE(LBitmap::GetBitmap(u"::NoSuch.png"));
  EXPECT_FALSE(LBitmap::GetBitmap(u"::"));
}

TEST(BitmapTest, ABitmapOnlyTheCacheHoldsIsDestroyed) {
  LBitmap *raw = nullptr;
  {
    RCPtr<LBitmap> bitmap = LBitmap::GetBitmap(u"::Tile3.png");
    ASSERT_TRUE(bitmap);
    raw = bitmap.Get();
    // The reference count includes the cache's own reference. One caller plus the cache gives 2,
    // of which 1 is internal.
    EXPECT_EQ(bitmap->GetInternalReferenceCount(), 1);
    EXPECT_EQ(bitmap->GetRefCount(), 2);
    RCPtr<LBitmap> again = LBitmap::GetBitmap(u"::Tile3.png");
    EXPECT_EQ(again.Get(), raw);
  }
  // The cache let go: the next request loads a new object.
  RCPtr<LBitmap> reloaded = LBitmap::GetBitmap(u"::Tile3.png");
  ASSERT_TRUE(reloaded);
  // The reloaded bitmap has the same counts as the first one had, and it keeps the name it was
  // requested under.
  EXPECT_EQ(reloaded->GetRefCount(), 2);
  EXPECT_EQ(reloaded->GetInternalReferenceCount(), 1);
  EXPECT_EQ(reloaded->GetName(), LBitmap::String(u"::Tile3.png"));
}

// Offsets add up to owner coordinates: sub starts at (1,1), and (1,2) inside it gives (2,3). Pixel
// (1,0) of subOfSub is therefore the owner's (3,3). The parent is the owner, not the intermediate
// sub-bitmap, and every level shares the owner's GDI+ bitmap.
TEST(BitmapTest, SubBitmapsShareTheOwnersPixelsAndAddTheirOffsets) {
  RCPtr<LBitmap> owner = LBitmap::GetBitmap(u"::Tavra1.png");
  ASSERT_TRUE(owner);
  RCPtr<LBitmap> sub = owner->CreateSubBitmap(1, 1, 3, 3);
  RCPtr<LBitmap> subOfSub = sub->CreateSubBitmap(1, 2, 2, 1);
  EXPECT_EQ(sub->GetParent().Get(), owner.Get());
  EXPECT_EQ(subOfSub->GetParent().Get(), owner.Get());
  EXPECT_EQ(subOfSub->GetX(), 2);
  EXPECT_EQ(subOfSub->GetY(), 3);
  EXPECT_EQ(subOfSub->GetPixelARGB(1, 0), Tavra1Pixel(3, 3));
  EXPECT_EQ(subOfSub->GetGdiplusBitmap(), owner->GetGdiplusBitmap());

  // Arguments (2,2,0,5) give back the whole of sub: origin (1,1) in the owner and 3 by 3 in size.
  RCPtr<LBitmap> whole = sub->CreateSubBitmap(2, 2, 0, 5);
  EXPECT_EQ(whole->GetX(), 1);
  EXPECT_EQ(whole->GetY(), 1);
  EXPECT_EQ(whole->GetWidth(), 3);
  EXPECT_EQ(whole->GetHeight(), 3);

  // The own copy detaches: it has no parent, its own GDI+ bitmap and origin 0. Its pixel (0,0)
  // holds the owner's (1,1).
  RCPtr<LBitmap> copy = sub->CreateOwnCopy();
  EXPECT_FALSE(copy->GetParent());
  EXPECT_NE(copy->GetGdiplusBitmap(), owner->GetGdiplusBitmap());
  EXPECT_EQ(copy->GetX(), 0);
  EXPECT_EQ(copy->GetWidth(), 3);
  EXPECT_EQ(copy->GetPixelARGB(0, 0), Tavra1Pixel(1, 1));
}

// The alpha byte never changes. The cases fit a weight of opacity times the colour's alpha. For
// example, black at opacity 0.5 gives red 255 * 0.5 = 127.5, which packs as 0x80. White under
// black at colour alpha 0.5 gives 255 * 0.5 = 127.5, which is also 0x80.
TEST(BitmapTest, SolidTintsMixTheColourInByItsAlphaAndKeepAlpha) {
  struct Case {
    const char *what;
    DWORD before;
    ColorRGBAf color;
    float opacity;
    DWORD after;
  };
  const Case cases[] = {
      {"pure red at opacity 1", 0x40123456, Rgba(1, 0, 0, 1), 1.0f, 0x40FF0000},
      {"black at opacity 0.5", 0xFF000000, Rgba(1, 0, 0, 1), 0.5f, 0xFF800000},
      {"opacity 0 changes nothing", 0xFF123456, Rgba(1, 0, 0, 1), 0.0f, 0xFF123456},
      {"colour alpha 0.5", 0xFFFFFFFF, Rgba(0, 0, 0, 0.5f), 1.0f, 0xFF808080},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ColorRGBAf fill;
    fill.FromARGB(c.before);
    // The size is passed as a PointT of width 3 and height 2. The ASSERT checks that the float
    // fill packs back to the same ARGB value before tinting.
    RCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(PointT<LONG>(3, 2), fill);
    ASSERT_EQ(bitmap->GetPixelARGB(2, 1), c.before);
    LBitmap::ApplyColorizer(bitmap, Colorizer(LColorizer::kSolidFill, c.color, ColorRGBAf()), c.opacity);
    for (LONG y = 0; y < 2; ++y)
      for (LONG x = 0; x < 3; ++x) EXPECT_EQ(bitmap->GetPixelARGB(x, y), c.after) << x << "," << y;
  }
}

// A gradient whose two colours are equal acts as a solid fill. Any other gradient throws
// std::domain_error from the gradient-fill path. The later checks cover a zero width, a negative
// height, a null target bitmap, and a part bitmap given bitmaps in both of its last two arguments.
TEST(BitmapTest, GradientsThrowUnlessBothColoursAreEqual) {
  const ColorRGBAf red = Rgba(1, 0, 0, 1);
  RCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(PointT<LONG>(2, 2), Rgba(0, 0, 0, 1));
  LBitmap::ApplyColorizer(bitmap, Colorizer(LColorizer::kLinearGradient, red, red), 1.0f);
  EXPECT_EQ(bitmap->GetPixelARGB(1, 1), 0xFFFF0000u);

  const char kGradient[] =
      "Domain Error : VN::LBitmap::CreateGradientFilledBitmap : Utilities\\Graphics\\Bitmap : Line 356";
  // Each check compares the whole message, which names the kind of error, the throwing method and
  // its source file.
  EXPECT_EQ(ExceptionText<std::domain_error>([&] {
              LBitmap::ApplyColorizer(bitmap, Colorizer(LColorizer::kLinearGradient, red, Rgba(0, 0, 1, 1)), 1.0f);
            }),
            kGradient);
  EXPECT_EQ(ExceptionText<std::domain_error>([&] {
              LBitmap::CreateColorizedBitmap(Colorizer(LColorizer::kRadialGradient, red, ColorRGBAf()), 1.0f,
                                             PointT<LONG>(2, 2));
            }),
            kGradient);
  EXPECT_EQ(ExceptionText<std::runtime_error>([] { LBitmap::CreateFilledBitmap(PointT<LONG>(0, 3), ColorRGBAf()); }),
            "Runtime Error : VN::LBitmap::CreateFilledBitmap : Utilities\\Graphics\\Bitmap : Line 321");
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] {
              LBitmap::CreateColorizedBitmap(Colorizer(LColorizer::kSolidFill, red, red), 1.0f, PointT<LONG>(2, -1));
            }),
            "Runtime Error : VN::LBitmap::CreateColorizedBitmap : Utilities\\Graphics\\Bitmap : Line 292");
  EXPECT_EQ(ExceptionText<std::runtime_error>(
                [&] { LBitmap::ApplyColorizer(RCPtr<LBitmap>(), Colorizer(0, red, red), 1.0f); }),
            "Runtime Error : VN::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 368");
  EXPECT_EQ(ExceptionText<std::domain_error>([&] {
              // Passing a bitmap in both of the last two arguments is rejected with a domain_error
              // raised from ApplyColorizer.
              LBitmap::CreatePartBitmap(Colorizer(0, red, red), 1.0f, PointT<LONG>(2, 2), bitmap, bitmap);
            }),
            "Domain Error : VN::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 434");
}

// With a source bitmap, the result is a tinted copy at the source's size (2 wide, not the
// requested 9), and the image stays unchanged. With no bitmaps at all, the result is a 5 by 4
// fill. In that fill, solid blue at opacity 0.5 carries alpha 0x80.
TEST(BitmapTest, PartBitmapsColorizeACopyAndLeaveTheSourceAlone) {
  RCPtr<LBitmap> image = LBitmap::GetBitmap(u"::Tavra1.png");
  ASSERT_TRUE(image);
  RCPtr<LColorizer> blue = Colorizer(LColorizer::kSolidFill, Rgba(0, 0, 1, 1), ColorRGBAf());
  RCPtr<LBitmap> part = LBitmap::CreatePartBitmap(blue, 1.0f, PointT<LONG>(9, 9), image->CreateSubBitmap(0, 0, 2, 2),
                                                  RCPtr<LBitmap>());
  EXPECT_EQ(part->GetWidth(), 2);
  EXPECT_EQ(part->GetPixelARGB(1, 1), 0xFF0000FFu);
  EXPECT_EQ(image->GetPixelARGB(1, 1), Tavra1Pixel(1, 1));

  RCPtr<LBitmap> fill =
      LBitmap::CreatePartBitmap(blue, 0.5f, PointT<LONG>(5, 4), RCPtr<LBitmap>(), RCPtr<LBitmap>());
  EXPECT_EQ(fill->GetWidth(), 5);
  EXPECT_EQ(fill->GetPixelARGB(4, 3), 0x800000FFu);
}

// Fault fix: a part rectangle reaching past its image locks nothing, so
// colorizing leaves memory alone and the pixel data is empty.
TEST(BitmapTest, ARectangleReachingPastTheImageLocksNothing) {
  RCPtr<LBitmap> image = LBitmap::GetBitmap(u"::Tavra1.png");
  ASSERT_TRUE(image);
  // The image is 4 by 4, so a 5 by 5 rectangle at (2,2) runs past its right and bottom edges.
  RCPtr<LBitmap> beyond = image->CreateSubBitmap(2, 2, 5, 5);
  {
    RCPtr<VN::LBitmapData> data(new VN::LBitmapData(beyond, 3));
    EXPECT_EQ(data->GetWidth(), 0);
    EXPECT_EQ(data->GetHeight(), 0);
    EXPECT_EQ(data->GetPixelPtr(0, 0), nullptr);
  }
  // Colorizing such a rectangle writes nothing, so every pixel of the image still matches the
  // kit's values.
  LBitmap::ApplyColorizer(beyond, Colorizer(0, Rgba(1, 1, 1, 1), ColorRGBAf()), 1.0f);
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(image->GetPixelARGB(x, y), Tavra1Pixel(x, y));
  // The own copy of such a rectangle has no pixels: drawing it draws nothing.
  RCPtr<LBitmap> copy = beyond->CreateOwnCopy();
  EXPECT_EQ(copy->GetGdiplusBitmap(), nullptr);
  EXPECT_EQ(copy->GetWidth(), 5);
  EXPECT_EQ(copy->GetPixelARGB(0, 0), 0u);
  // Colorizing a copy that has no pixels returns without throwing.
  LBitmap::ApplyColorizer(copy, Colorizer(0, Rgba(1, 1, 1, 1), ColorRGBAf()), 1.0f);
}

// GetData of a sub-bitmap gives the owner's data. Its width is the whole image's 4, and its stride
// is 4 pixels of 4 bytes, which is 16. Pixel pointers take owner coordinates such as (3,2), not
// sub coordinates. GetPixelColor gives a float colour that packs back to the same ARGB.
TEST(BitmapTest, DataOfASubBitmapIsTheOwnersAndReadsPixels) {
  RCPtr<LBitmap> image = LBitmap::GetBitmap(u"::Tavra1.png");
  ASSERT_TRUE(image);
  RCPtr<VN::LBitmapData> data = image->CreateSubBitmap(1, 1, 2, 2)->GetData();
  EXPECT_EQ(data->GetWidth(), 4);
  EXPECT_EQ(data->GetStride(), 16);
  EXPECT_EQ(*data->GetPixelPtr(3, 2), Tavra1Pixel(3, 2));
  const ColorRGBAf color = data->GetPixelColor(3, 3);
  EXPECT_EQ(color.ToARGB(), Tavra1Pixel(3, 3));
}

}  // namespace
