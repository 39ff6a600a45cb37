// The same small skin (a panel, two buttons with an edge strip, a label)
// painted through the root window by the OpenGL renderer (type 0) and by
// the GDI+ renderer (type 1), on a machine drawing on the test's Xvfb
// server: the same colours at the chosen points (within 2 of 255 a
// channel), and each renderer's text inked inside the label's box only.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ApplicationMachineTest.h"
#include "TestSkin.h"
#include "XvfbFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr DWORD kPanel = TestSkin::kPanel;
constexpr DWORD kUp = TestSkin::kUp;
constexpr DWORD kEdge = TestSkin::kEdge;
constexpr DWORD kLabel = TestSkin::kLabel;
constexpr LONG kWidth = TestSkin::kWidth;
constexpr LONG kHeight = TestSkin::kHeight;
constexpr int kTolerance = 2;

::testing::Environment *const kXvfbForSkins = ::testing::AddGlobalTestEnvironment(new uitest::XvfbEnvironment);

bool Inside(LONG x, LONG y, const RectT<LONG> &r) { return x >= r.x && y >= r.y && x < r.Right() && y < r.Bottom(); }

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > kTolerance)
      return false;
  return true;
}

class GLSkinComparisonTest : public ApplicationMachineTest {
 protected:
  void SetUp() override {
    ApplicationMachineTest::SetUp();
    ASSERT_TRUE(uitest::XvfbEnvironment::DrawOn(machine()));
    app->fontFamily = String(u"DejaVu Sans");
  }

  // The skin painted whole by a renderer of that type: the window's pixels.
  std::vector<uint32_t> PaintSkin(LONG type) {
    TestSkin skin(app, type);
    skin.Paint();
    return skin.Snapshot();
  }
};

TEST_F(GLSkinComparisonTest, OpenGLAndGdiPlusShowTheSameSkin) {
  const std::vector<uint32_t> gl = PaintSkin(LRenderer::kOpenGL);
  const std::vector<uint32_t> gdi = PaintSkin(LRenderer::kGdiPlus);
  ASSERT_EQ(gl.size(), static_cast<size_t>(kWidth * kHeight));
  ASSERT_EQ(gdi.size(), gl.size());
  auto at = [](const std::vector<uint32_t> &pixels, LONG x, LONG y) {
    return pixels[static_cast<size_t>(y * kWidth + x)] & 0xFFFFFF;
  };
  struct Point {
    LONG x, y;
    DWORD argb;
  };
  const Point points[] = {
      {0, 0, kPanel},  {199, 119, kPanel}, {75, 20, kPanel}, {10, 10, kEdge},    {69, 11, kEdge},
      {40, 25, kUp},   {69, 39, kUp},      {80, 10, kEdge},  {110, 25, kUp},     {185, 85, kLabel},
      {10, 89, kLabel}};
  for (const Point &p : points) {
    EXPECT_TRUE(Near(at(gl, p.x, p.y), at(gdi, p.x, p.y)))
        << p.x << "," << p.y << ": " << std::hex << at(gl, p.x, p.y) << " against " << at(gdi, p.x, p.y);
    EXPECT_TRUE(Near(at(gl, p.x, p.y), p.argb & 0xFFFFFF)) << p.x << "," << p.y;
  }
  // Text: each renderer's ink lies in the label's box only.
  const RectT<LONG> labelRect = TestSkin::kLabelRect;
  for (const std::vector<uint32_t> *pixels : {&gl, &gdi}) {
    int inked = 0;
    for (LONG y = 0; y < kHeight; ++y)
      for (LONG x = 0; x < kWidth; ++x) {
        const uint32_t pixel = at(*pixels, x, y);
        if (Near(pixel, kLabel & 0xFFFFFF) || Near(pixel, kPanel & 0xFFFFFF) || Near(pixel, kUp & 0xFFFFFF) ||
            Near(pixel, kEdge & 0xFFFFFF))
          continue;
        ++inked;
        EXPECT_TRUE(Inside(x, y, labelRect)) << (pixels == &gl ? "OpenGL " : "GDI+ ") << x << "," << y;
      }
    EXPECT_GT(inked, 20) << (pixels == &gl ? "OpenGL" : "GDI+");
  }
}

}  // namespace
