// The GDI+ renderer and the Direct3D 9 placeholder drawing frames into
// windows of the Null display driver: what reaches the window, the
// offscreen surfaces, cached bitmaps and paths, resize types, the purge.
#include "Renderer/Gdi/GDIRenderer.h"

#include <gtest/gtest.h>

#include <gdiplus.h>

#include <stdexcept>

#include "DrawingWindow.h"
#include "ExceptionText.h"
#include "KitImages.h"
#include "Renderer/D3D9Renderer.h"
#include "Renderer/FontRenderer/Font.h"
#include "TestApplication.h"
#include "Utilities/Graphics/PolylineT.h"

namespace {

using VN::ColorRGBAf;
using VN::LBitmap;
using VN::LGDIRenderContextInfo;
using VN::LGDIRenderer;
using VN::LRenderer;
using VN::PointT;
using VN::RCPtr;
using VN::RectT;
using VN::Testing::DrawingWindow;
using VN::Testing::ExceptionText;
using VN::Testing::Tavra1Pixel;
using VN::Testing::Tile3Pixel;

// Converts a packed ARGB value to the renderer's float colour through FromARGB.
ColorRGBAf Argb(DWORD argb) {
  ColorRGBAf color;
  color.FromARGB(argb);
  return color;
}

// Drops alpha, so an expected ARGB value compares with window.Pixel, which returns RGB only.
DWORD Rgb(DWORD argb) { return argb & 0x00FFFFFF; }

// Each test gets a fresh application, renderer and black 40 x 30 window. The members are built in
// declaration order, so the application exists before the renderer and window.
class GDIRendererTest : public testing::Test {
 protected:
  // The surface pixel (straight ARGB) of the window's context.
  DWORD SurfacePixel(LONG x, LONG y) {
    // Reads the context's current offscreen surface, not the window. It shows what the renderer
    // drew, alpha included, even where no invalid rectangle let it through.
    RCPtr<LGDIRenderContextInfo> info(window.GetContext());
    Gdiplus::Color color;
    info->GetCurrentSurface()->GetBitmap()->GetPixel(x, y, &color);
    return color.GetValue();
  }

  RCPtr<VN::Testing::TestApplication> app =
      VN::Testing::TestApplication::Create(VN::LControlFactory::Create(VN::StringT<WCHAR, char>(u"Test")));
  RCPtr<LGDIRenderer> renderer{new LGDIRenderer};
  DrawingWindow window{renderer, 40, 30, RGB(0, 0, 0)};
  const RectT<LONG> whole{0, 0, 40, 30};
};

// Red covers the whole surface, but only x 2..6, y 3..6 and x 30..31, y 20..21 are copied. The
// points checked as black lie just outside those rectangles.
TEST_F(GDIRendererTest, OnlyTheInvalidRectanglesReachTheWindow) {
  window.Frame({RectT<LONG>(2, 3, 5, 4), RectT<LONG>(30, 20, 2, 2)},
               [](LRenderer &r) { r.FillRect(RectT<LONG>(0, 0, 40, 30), Argb(0xFFFF0000), true); });
  EXPECT_EQ(window.Pixel(2, 3), 0xFF0000u);
  EXPECT_EQ(window.Pixel(6, 6), 0xFF0000u);
  EXPECT_EQ(window.Pixel(31, 21), 0xFF0000u);
  for (auto [x, y] : {std::pair{7, 6}, {1, 3}, {2, 7}, {20, 10}, {32, 21}}) EXPECT_EQ(window.Pixel(x, y), 0u) << x << "," << y;
}

// A partial frame keeps the surface's earlier content. A full one starts from transparent zero.
TEST_F(GDIRendererTest, AFullInvalidationStartsFromEmptySurfacesAndAPartialOneKeepsThem) {
  window.Frame({whole}, [](LRenderer &r) { r.FillRect(RectT<LONG>(0, 0, 10, 10), Argb(0xFF00FF00), true); });
  EXPECT_EQ(SurfacePixel(5, 5), 0xFF00FF00u);
  window.Frame({RectT<LONG>(20, 20, 2, 2)}, [](LRenderer &) {});
  EXPECT_EQ(SurfacePixel(5, 5), 0xFF00FF00u);
  window.Frame({whole}, [](LRenderer &) {});
  EXPECT_EQ(SurfacePixel(5, 5), 0u);
  // The window keeps what was copied before: nothing was drawn over it.
  EXPECT_EQ(window.Pixel(5, 5), 0x00FF00u);
}

// An unblended fill stores the colour as given, alpha included, at surface coordinates. The clip
// pushed at 10,10 does not stop the fill at 1,2 (x 1..3, y 2..3), and (11,12) stays blue.
TEST_F(GDIRendererTest, FillRectWithoutBlendReplacesPixelsInSurfaceCoordinates) {
  window.Frame({whole}, [](LRenderer &r) {
    r.FillRect(RectT<LONG>(0, 0, 40, 30), Argb(0xFF0000FF), true);
    r.PushClip(RectT<double>(10, 10, 5, 5), RectT<double>(10, 10, 5, 5), RCPtr<VN::LStencil>(), true);
    r.FillRect(RectT<LONG>(1, 2, 3, 2), Argb(0x80FF8000), false);
    r.FillRect(RectT<LONG>(38, 28, 10, 10), Argb(0x10203040), false);  // cut by the surface
    r.PopState();
  });
  EXPECT_EQ(SurfacePixel(1, 2), 0x80FF8000u);
  EXPECT_EQ(SurfacePixel(3, 3), 0x80FF8000u);
  EXPECT_EQ(SurfacePixel(4, 3), 0xFF0000FFu);
  EXPECT_EQ(SurfacePixel(11, 12), 0xFF0000FFu);
  EXPECT_EQ(SurfacePixel(39, 29), 0x10203040u);
}

// The cache is keyed by bitmap and destination size, not resize type. Both 3 x 3 draws share one
// key, and the second frame adds 6 x 6 of tile and 9 x 9 of green, making 3.
TEST_F(GDIRendererTest, ABitmapIsCachedOncePerSize) {
  RCPtr<LBitmap> tile = LBitmap::GetBitmap(u"::Tile3.png");
  ASSERT_TRUE(tile);
  window.Frame({whole}, [&](LRenderer &r) {
    r.DrawBitmap(tile, RectT<LONG>(0, 0, 3, 3), LRenderer::kResizeStretch);
    r.DrawBitmap(tile, RectT<LONG>(10, 0, 3, 3), LRenderer::kResizeTile);
  });
  EXPECT_EQ(renderer->GetBitmapCache().KeyCount(), 1u);
  // Destination (10,0) plus (2,1) at a 1:1 size maps to source pixel (2,1).
  EXPECT_EQ(window.Pixel(12, 1), Rgb(Tile3Pixel(2, 1)));
  // Stretching filters (GDI+'s default interpolation): a uniform image keeps
  // its colour inside.
  RCPtr<LBitmap> green = LBitmap::CreateFilledBitmap(PointT<LONG>(3, 3), Argb(0xFF00C000));
  window.Frame({whole}, [&](LRenderer &r) {
    r.DrawBitmap(tile, RectT<LONG>(0, 0, 6, 6), LRenderer::kResizeStretch);
    r.DrawBitmap(green, RectT<LONG>(10, 10, 9, 9), LRenderer::kResizeStretch);
  });
  EXPECT_EQ(renderer->GetBitmapCache().KeyCount(), 3u);
  // (14,14) is inside the 9 x 9 green stretch at 10..18.
  EXPECT_EQ(window.Pixel(14, 14), 0x00C000u);
}

// Tiles repeat modulo 3. (6,6) is source (0,0) and (17,8) is 7,8 into the second tile, so (1,2).
// The centre draw shows source (1,1) at (25,0). Type 3 on a 3 x 3 destination copies the source
// 1:1.
TEST_F(GDIRendererTest, ResizeTypesFitTheSourceIntoTheDestination) {
  RCPtr<LBitmap> tile = LBitmap::GetBitmap(u"::Tile3.png");
  RCPtr<LBitmap> tavra = LBitmap::GetBitmap(u"::Tavra1.png");
  ASSERT_TRUE(tile && tavra);
  window.Frame({whole}, [&](LRenderer &r) {
    r.DrawBitmap(tile, RectT<LONG>(0, 0, 7, 7), LRenderer::kResizeTile);     // 2.33 times: copies
    r.DrawBitmap(tile, RectT<LONG>(10, 0, 10, 9), LRenderer::kResizeTile);   // 3 times: the texture brush
    r.DrawBitmap(tavra, RectT<LONG>(25, 0, 2, 2), LRenderer::kResizeCenter);  // the source's middle
    r.DrawBitmap(tile, RectT<LONG>(30, 0, 3, 3), 3);                          // the source's own size
  });
  struct Case {
    LONG x, y;
    DWORD expected;
  };
  const Case cases[] = {
      {6, 6, Tile3Pixel(0, 0)},  {4, 5, Tile3Pixel(1, 2)},  {6, 2, Tile3Pixel(0, 2)},
      {17, 8, Tile3Pixel(1, 2)}, {19, 1, Tile3Pixel(0, 1)}, {25, 0, Tavra1Pixel(1, 1)},
      {26, 1, Tavra1Pixel(2, 2)}, {32, 1, Tile3Pixel(2, 1)},
  };
  for (const Case &c : cases) EXPECT_EQ(window.Pixel(c.x, c.y), Rgb(c.expected)) << c.x << "," << c.y;
  // x 7 is just past the 7-wide tiled destination.
  EXPECT_EQ(window.Pixel(7, 0), 0u);

  window.Frame({whole}, [&](LRenderer &r) {
    // With type 3 a 3 x 3 destination draws, but a 5 x 5 one throws invalid_argument.
    EXPECT_EQ(ExceptionText<std::invalid_argument>([&] { r.DrawBitmap(tile, RectT<LONG>(0, 0, 5, 5), 3); }),
              "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : VN::LGDIRenderer::DrawBitmap : "
              "Renderer\\Gdi\\GDIRenderer : Line 555");
  });
  // Without a frame there is no current graphics, and DrawBitmap throws runtime_error.
  EXPECT_EQ(ExceptionText<std::runtime_error>(
                [&] { renderer->DrawBitmap(tile, RectT<LONG>(0, 0, 3, 3), LRenderer::kResizeStretch); }),
            "Runtime Error : VN::LGDIRenderer::DrawBitmap : Renderer\\Gdi\\GDIRenderer : Line 564");
}

// A destination whose resized copy cannot be allocated: GDI+ keeps
// OutOfMemory as the graphics' last status, the renderer reports nothing
// further, and the frame goes on drawing.
TEST_F(GDIRendererTest, ABitmapTooLargeToResizeLeavesOutOfMemoryInTheGraphicsOnly) {
  RCPtr<LBitmap> tile = LBitmap::GetBitmap(u"::Tile3.png");
  ASSERT_TRUE(tile);
  window.Frame({whole}, [&](LRenderer &r) {
    Gdiplus::Graphics &graphics = *RCPtr<LGDIRenderContextInfo>(window.GetContext())->GetCurrentSurface()->GetGraphics();
    for (LONG type : {LRenderer::kResizeStretch, LRenderer::kResizeTile, LRenderer::kResizeCenter}) {
      SCOPED_TRACE(type);
      // Adding the type to the width gives each call a new size and so its own cache key, which
      // forces a new resized copy each time.
      EXPECT_EQ(r.DrawBitmap(tile, RectT<LONG>(0, 0, 100000 + type, 100000), type), S_OK);
      EXPECT_EQ(graphics.GetLastStatus(), Gdiplus::OutOfMemory);
    }
    // A small draw afterwards puts the last status back to Ok, so the status reflects only the
    // latest call.
    r.DrawBitmap(tile, RectT<LONG>(10, 0, 3, 3), LRenderer::kResizeStretch);
    EXPECT_EQ(graphics.GetLastStatus(), Gdiplus::Ok);
  });
  EXPECT_EQ(window.Pixel(12, 1), Rgb(Tile3Pixel(2, 1)));
}

// Points are joined in pairs, (0,5)-(10,5) and (0,12)-(10,12), and the offset 5,0 moves them to x
// 5..15. The odd fifth point is dropped. With keep set, the path is cached under the polyline's
// handle and changed is cleared.
TEST_F(GDIRendererTest, DrawLinesJoinsPairsAndAChangedPolylineIsBuiltAnew) {
  VN::PolylineT<float> polyline;
  polyline.points = {{0, 5}, {10, 5}, {0, 12}, {10, 12}, {0, 20}};
  window.Frame({whole}, [&](LRenderer &r) {
    r.DrawLines(polyline, Argb(0xFFFFFFFF), PointT<float>(5, 0), PointT<float>(1, 1), true);
  });
  EXPECT_FALSE(polyline.changed);
  EXPECT_EQ(window.Pixel(10, 5), 0xFFFFFFu);
  EXPECT_EQ(window.Pixel(10, 12), 0xFFFFFFu);
  EXPECT_EQ(window.Pixel(10, 8), 0u);   // no line from the second point to the third
  EXPECT_EQ(window.Pixel(5, 16), 0u);   // the fifth point has no partner
  EXPECT_EQ(window.Pixel(2, 5), 0u);    // drawn at the offset
  ASSERT_NE(renderer->GetPathCache().Peek(polyline.GetHandle()), nullptr);
  EXPECT_TRUE(renderer->GetPathCache().Peek(polyline.GetHandle())->object);

  // Kept, but changed: the next drawing builds it from the new points.
  polyline.points = {{0, 25}, {10, 25}};
  // Setting changed makes the next draw rebuild from the new points instead of using the cached
  // path.
  polyline.changed = true;
  window.Frame({whole}, [&](LRenderer &r) {
    r.DrawLines(polyline, Argb(0xFFFFFFFF), PointT<float>(5, 0), PointT<float>(1, 1), false);
  });
  EXPECT_EQ(window.Pixel(10, 25), 0xFFFFFFu);
  EXPECT_FALSE(polyline.changed);
  // Drawn without keep: not cached.
  EXPECT_FALSE(renderer->GetPathCache().Peek(polyline.GetHandle())->object);
}

// A purge runs at a frame's end only when more than kPurgeIntervalMs has passed, and it records a
// mark. An entry goes when it has not been drawn since the mark before last: a survives one purge
// after its draw and goes at the next, while b, drawn later, stays.
TEST_F(GDIRendererTest, TheBitmapCacheIsPurgedWhenTheIntervalHasPassedAtAFrameEnd) {
  RCPtr<LBitmap> a = LBitmap::GetBitmap(u"::Tile3.png");
  RCPtr<LBitmap> b = LBitmap::GetBitmap(u"::Tavra1.png");
  auto draw = [&](const RCPtr<LBitmap> &bitmap) {
    window.Frame({whole}, [&](LRenderer &r) { r.DrawBitmap(bitmap, RectT<LONG>(0, 0, 5, 5), 0); });
  };
  auto cached = [&](const RCPtr<LBitmap> &bitmap) {
    const auto *entry = renderer->GetBitmapCache().Peek(LGDIRenderer::CashableBitmapDescriptor{bitmap, 5, 5});
    return entry != nullptr && entry->object;
  };
  draw(a);
  // Exactly the interval does not purge, so the mark stays 0.
  app->tickCount = LGDIRenderer::kPurgeIntervalMs;  // not more than the interval
  window.Frame({whole}, [](LRenderer &) {});
  EXPECT_EQ(renderer->GetBitmapCache().PurgeMark(), 0u);
  app->tickCount = LGDIRenderer::kPurgeIntervalMs + 1;
  window.Frame({whole}, [](LRenderer &) {});  // the first purge sets the mark
  EXPECT_EQ(renderer->GetBitmapCache().PurgeMark(), renderer->GetBitmapCache().Clock());
  EXPECT_TRUE(cached(a));
  draw(b);
  app->tickCount += LGDIRenderer::kPurgeIntervalMs + 1;
  window.Frame({whole}, [](LRenderer &) {});
  EXPECT_TRUE(cached(a));
  app->tickCount += LGDIRenderer::kPurgeIntervalMs + 1;
  window.Frame({whole}, [](LRenderer &) {});
  EXPECT_FALSE(cached(a));  // not drawn since the mark before last
  EXPECT_TRUE(cached(b));
}

// Passing TRUE creates an offscreen context with a 4096 maximum texture. The whole 8 x 8 is marked
// invalid before its frame.
TEST_F(GDIRendererTest, SurfacesAreDrawnFromOffscreenContextsOnly) {
  RCPtr<VN::LRenderContextInfo> offscreen;
  ASSERT_EQ(renderer->InitRenderContextInfo(RectT<LONG>(0, 0, 8, 8), nullptr, TRUE, offscreen), S_OK);
  EXPECT_EQ(offscreen->GetMaxTextureSize(), PointT<LONG>(4096, 4096));
  offscreen->invalidRegion.AddRect(VN::EdgeRect{0, 0, 8, 8});
  renderer->RenderStart(offscreen);
  renderer->FillRect(RectT<LONG>(0, 0, 8, 8), Argb(0xFFFFFF00), true);
  renderer->RenderFinish(offscreen);
  window.Frame({whole}, [&](LRenderer &r) {
    // Source (0,0,3,3) lands at 4..6, so (7,7) stays black. The window's own context is refused
    // with E_INVALIDARG.
    EXPECT_EQ(r.DrawSurface(offscreen, PointT<LONG>(4, 4), RectT<LONG>(0, 0, 3, 3)), S_OK);
    EXPECT_EQ(r.DrawSurface(window.GetContext(), PointT<LONG>(0, 0), RectT<LONG>(0, 0, 3, 3)), E_INVALIDARG);
    EXPECT_EQ(r.DrawSurfaceBlended(window.GetContext(), PointT<LONG>(0, 0)), E_INVALIDARG);
  });
  EXPECT_EQ(window.Pixel(4, 4), 0xFFFF00u);
  EXPECT_EQ(window.Pixel(6, 6), 0xFFFF00u);
  EXPECT_EQ(window.Pixel(7, 7), 0u);
  // Outside a frame neither draws, and the blend leaves the surfaces as they are.
  EXPECT_EQ(renderer->DrawSurface(offscreen, PointT<LONG>(0, 0), RectT<LONG>(0, 0, 1, 1)), E_INVALIDARG);
  RCPtr<LGDIRenderContextInfo> info(offscreen);
  // The surface pointer taken beforehand shows whether the blend swapped the current surface.
  Gdiplus::Bitmap *const current = info->GetCurrentSurface()->GetBitmap();
  EXPECT_EQ(renderer->DrawSurfaceBlended(offscreen, PointT<LONG>(0, 0)), E_INVALIDARG);
  EXPECT_EQ(info->GetCurrentSurface()->GetBitmap(), current);
}

// Outside a machine this process has no fonts at all, so neither the family
// nor the generic fallback is found and GDI+ cannot measure: the renderer
// says so and measures nothing, as the placeholder renderer does, instead
// of taking the never-filled region's bounds (about four million wide).
TEST_F(GDIRendererTest, TextInAFontThatCannotBeFoundMeasuresAsAFailureAndEmpty) {
  RCPtr<VN::LFont> font = VN::LFont::GetFont(VN::LFont::String(u"No Such Family"), 9, VN::LFont::kRegular);
  // The preset box makes the reset to empty observable.
  RectT<float> box(1, 1, 1, 1);
  EXPECT_EQ(renderer->MeasureText(box, VN::LFont::String(u"Hello"), font), E_FAIL);
  EXPECT_EQ(box, RectT<float>());
}

// The Direct3D 9 placeholder accepts every call, including resize type 7, and draws nothing. The
// window keeps its system blue, the maximum texture size is 0 x 0, and measuring with a null font
// gives an empty box.
TEST(D3D9RendererTest, AWindowDrawnWithThePlaceholderStaysAsTheSystemPaintedIt) {
  RCPtr<LRenderer> renderer = LRenderer::Create(LRenderer::kDirect3D9, nullptr);
  DrawingWindow window(renderer, 20, 20, RGB(0, 0, 255));
  EXPECT_EQ(window.GetContext()->GetMaxTextureSize(), PointT<LONG>(0, 0));
  VN::PolylineT<float> polyline;
  polyline.points = {{0, 0}, {10, 10}};
  window.Frame({RectT<LONG>(0, 0, 20, 20)}, [&](LRenderer &r) {
    EXPECT_FALSE(r.GetCurrentContext());
    r.PushClip(RectT<double>(1, 1, 5, 5), RectT<double>(1, 1, 5, 5), RCPtr<VN::LStencil>(), true);
    r.PushTranslation(PointT<double>(2, 2));
    r.SetStencil(VN::LStencil::Create(3, 3));
    r.FillRect(RectT<LONG>(0, 0, 20, 20), Argb(0xFFFF0000), true);
    r.FillFrameRect(RectT<LONG>(0, 0, 20, 20), Argb(0xFFFF0000), Argb(0xFF00FF00), 2);
    r.DrawLines(polyline, Argb(0xFFFFFFFF), PointT<float>(), PointT<float>(1, 1), true);
    r.DrawBitmap(LBitmap::GetBitmap(u"::Tile3.png"), RectT<LONG>(0, 0, 9, 9), 7);
    EXPECT_EQ(r.DrawSurface(window.GetContext(), PointT<LONG>(), RectT<LONG>()), E_NOTIMPL);
    EXPECT_EQ(r.DrawSurfaceBlended(window.GetContext(), PointT<LONG>()), E_NOTIMPL);
    r.PopState();
    r.PopState();
  });
  EXPECT_EQ(window.Pixel(5, 5), 0x0000FFu);
  RectT<float> box(1, 1, 1, 1);
  renderer->MeasureText(box, u"text", RCPtr<VN::LFont>());
  EXPECT_EQ(box, RectT<float>());
}

}  // namespace
