// The OpenGL renderer (type 0, Mesa's software rasteriser through WGL over
// GLX) next to the GDI+ renderer (type 1) on an Xvfb server of the
// benchmark's own: one full frame of the comparison test's skin, and a
// 40-character text drawn from a warm glyph atlas next to GDI+'s
// DrawString of the same text on a window.
#include <windows.h>

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <gdiplus.h>
#include <machine/Machine.h>
#include <win32/machine.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "TestSkin.h"
#include "XvfbFixture.h"
#include "machine/TempFolder.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr const char16_t *kText = u"Output level -12 dB, input gain +6.50 dB";  // 40 characters
static_assert(std::char_traits<char16_t>::length(kText) == 40);

// An Xvfb server, a machine drawing on it (its fonts) and the application.
struct Scene {
  Scene() {
    xvfb.SetUp();
    const std::string folder = machine::MakeTempFolder("tvb-");
    root = folder;
    std::string error;
    machine = machine::Machine::Boot(root, machine::Machine::Lifetime::OwnedByCaller, &error);
    if (!machine || !uitest::XvfbEnvironment::DrawOn(*machine) || !TavraAttachMachine(root.c_str())) std::abort();
    app = TestApplication::Create(LControlFactory::Create(StringT<WCHAR, char>(u"Bench")));
    app->fontFamily = StringT<WCHAR, char>(u"DejaVu Sans");
  }
  ~Scene() {
    app = RCPtr<TestApplication>();
    TavraDetachMachine();
    machine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    xvfb.TearDown();
  }
  uitest::XvfbEnvironment xvfb;
  std::string root;
  std::unique_ptr<machine::Machine> machine;
  RCPtr<TestApplication> app;
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

void BM_SkinFrame(benchmark::State &state, LONG type) {
  TestSkin skin(TheScene().app, type);
  skin.Paint();
  for (auto _ : state) skin.Paint();
}
BENCHMARK_CAPTURE(BM_SkinFrame, OpenGL, LRenderer::kOpenGL)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkinFrame, GdiPlus, LRenderer::kGdiPlus)->Unit(benchmark::kMicrosecond);

// Each text drawn to the end (glFinish) inside one open frame; the atlas
// holds every glyph from the first draw on.
void BM_Text40OpenGL(benchmark::State &state) {
  TestSkin skin(TheScene().app, LRenderer::kOpenGL);
  LRenderer &renderer = *skin.Renderer();
  const RCPtr<LFont> font = LFont::GetFont(StringT<WCHAR, char>(u"DejaVu Sans"), 10, LFont::kRegular);
  const StringT<WCHAR, char> text(kText);
  const ColorRGBAf white(1, 1, 1, 1);
  renderer.RenderStart(skin.Window().GetContext());
  renderer.DrawText(text, font, PointT<LONG>(2, 40), white);
  for (auto _ : state) {
    renderer.DrawText(text, font, PointT<LONG>(2, 40), white);
    glFinish();
  }
  renderer.RenderFinish(skin.Window().GetContext());
}
BENCHMARK(BM_Text40OpenGL)->Unit(benchmark::kMicrosecond);

void BM_Text40GdiPlusDrawString(benchmark::State &state) {
  TestSkin skin(TheScene().app, LRenderer::kGdiPlus);
  Gdiplus::Graphics graphics(skin.Window().GetWindow());
  Gdiplus::Font font(u"DejaVu Sans", 10.0f * 96.0f / 72.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
  const Gdiplus::RectF box(2, 40, 0, 0);
  for (auto _ : state) graphics.DrawString(kText, -1, &font, box, nullptr, &white);
}
BENCHMARK(BM_Text40GdiPlusDrawString)->Unit(benchmark::kMicrosecond);

}  // namespace
