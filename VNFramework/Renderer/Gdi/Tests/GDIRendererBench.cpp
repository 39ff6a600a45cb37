// The GDI+ renderer on a 432 x 420 window of 40 looks: a full frame
// (RenderStart to RenderFinish, every look drawn and the whole surface
// copied) and a frame with one 20 x 20 invalid rectangle (only what meets it
// is drawn and copied), next to a raw cairo paint of the same size in the
// same run; a cached DrawBitmap of a skin part; MeasureText of a label.
#include <windows.h>

#include <machine/Machine.h>
#include <win32/machine.h>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "ControlBase/Drawing/Look.h"
#include "DrawingWindow.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "TestApplication.h"
#include "machine/TempFolder.h"

namespace {

using namespace VN;

constexpr LONG kWidth = 432, kHeight = 420;
constexpr LONG kColumns = 8, kRows = 5;  // 40 looks of 54 x 84

RCPtr<LColorizer> Solid(DWORD argb) {
  ColorRGBAf color;
  color.FromARGB(argb);
  return LColorizer::Create(u"solid", LColorizer::kSolidFill, color, ColorRGBAf(), 0, 0, 0, 0);
}

// A look as a control of the panel has one: a colour client part inset by
// a frame, a skin image docked along its top, a label.
RCPtr<LLookDescriptor> ControlLook() {
  RCPtr<LLookDescriptor> look = LLookDescriptor::Create(u"look");
  look->SetClientPart(LDockedPart::Create(
      LVisualPartDescriptor::CreateWithColorizer(u"face", Solid(0xFF303848), 1, 1, 0, 1.0f, PartImageRef()),
      LDockedPart::kAllOffsets, 2, 12, -2, -2, false, 0, false, 0));
  PartImageRef image;
  image.file = StringT<WCHAR, char>(u"::Tile3.png");
  look->nonClientParts.Add(LDockedPart::Create(
      LVisualPartDescriptor::CreateWithImage(u"top", image, LRenderer::kResizeTile, RCPtr<LColorizer>(), 1.0f,
                                             PartImageRef()),
      1 | 2 | 4, 0, 0, 0, 0, false, 0, true, 10));
  LookTextProperties text;
  text.textLeftAbs = 4;
  text.textRightRel = 1;
  text.textRightAbs = -4;
  text.textTopAbs = 14;
  text.textBottomRel = 1;
  text.textBottomAbs = -4;
  text.textHAlign = 0.5f;
  look->SetTextProperties(
      text, LVisualPartDescriptor::CreateWithColorizer(u"ink", Solid(0xFFE0E0E0), 1, 1, 2, 1.0f, PartImageRef()));
  return look;
}

struct Scene {
  Scene() {
    const std::string folder = machine::MakeTempFolder("tvb-");
    root = folder;
    std::string error;
    machine = machine::Machine::Boot(root, machine::Machine::Lifetime::OwnedByCaller, &error);
    if (!machine || !TavraAttachMachine(root.c_str())) std::abort();
    app = Testing::TestApplication::Create(LControlFactory::Create(StringT<WCHAR, char>(u"Bench")));
    renderer = RCPtr<LGDIRenderer>(new LGDIRenderer);
    window = std::make_unique<Testing::DrawingWindow>(renderer, kWidth, kHeight);
    font = LFont::GetFont(StringT<WCHAR, char>(u"DejaVu Sans"), 9, LFont::kRegular);
    const RCPtr<LLookDescriptor> descriptor = ControlLook();
    for (LONG i = 0; i < kColumns * kRows; ++i) {
      RCPtr<LLook> look = LLook::Create(descriptor, false);
      look->SetSize(PointT<LONG>(kWidth / kColumns, kHeight / kRows));
      look->SetFont(font);
      look->SetText(StringT<WCHAR, char>(u"Level"));
      looks.push_back(look);
    }
  }
  ~Scene() {
    looks.clear();
    window.reset();
    renderer = RCPtr<LGDIRenderer>();
    app = RCPtr<Testing::TestApplication>();
    TavraDetachMachine();
    machine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // One frame with the invalid rectangle: every look that meets it draws
  // its parts and label inside it.
  void Frame(const RectT<LONG> &invalid) {
    RectRegion dirty;
    dirty.AddRect(EdgeRect{invalid.x, invalid.y, invalid.Right(), invalid.Bottom()});
    const RCPtr<LRenderer> base = renderer;
    window->Frame({invalid}, [&](LRenderer &) {
      const LONG w = kWidth / kColumns, h = kHeight / kRows;
      for (size_t i = 0; i < looks.size(); ++i) {
        const RectT<double> cell(static_cast<double>((i % kColumns) * w), static_cast<double>((i / kColumns) * h), w,
                                 h);
        if (!dirty.IntersectsRectT(cell, 0, 0)) continue;
        CAutoClip clip(base, cell, RCPtr<LStencil>());
        looks[i]->DrawClientPart(base, dirty);
        looks[i]->DrawDockedParts(base, dirty);
        looks[i]->DrawLabelText(base, dirty, PointT<double>());
      }
    });
  }

  std::string root;
  std::unique_ptr<machine::Machine> machine;
  RCPtr<Testing::TestApplication> app;
  RCPtr<LGDIRenderer> renderer;
  std::unique_ptr<Testing::DrawingWindow> window;
  RCPtr<LFont> font;
  std::vector<RCPtr<LLook>> looks;
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

void BM_FullFrame(benchmark::State &state) {
  Scene &scene = TheScene();
  for (auto _ : state) scene.Frame(RectT<LONG>(0, 0, kWidth, kHeight));
}
BENCHMARK(BM_FullFrame);

void BM_SmallFrame(benchmark::State &state) {
  Scene &scene = TheScene();
  scene.Frame(RectT<LONG>(0, 0, kWidth, kHeight));
  for (auto _ : state) scene.Frame(RectT<LONG>(200, 200, 20, 20));
}
BENCHMARK(BM_SmallFrame);

void BM_CairoPaint(benchmark::State &state) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0.2, 0.22, 0.28);
    cairo_paint(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoPaint);

void BM_CachedDrawBitmap(benchmark::State &state) {
  Scene &scene = TheScene();
  RCPtr<LBitmap> part = LBitmap::GetBitmap(StringT<WCHAR, char>(u"::Tile3.png"));
  const RCPtr<LRenderContextInfo> &context = scene.window->GetContext();
  scene.renderer->RenderStart(context);
  for (auto _ : state) scene.renderer->DrawBitmap(part, RectT<LONG>(10, 10, 40, 20), LRenderer::kResizeTile);
  scene.renderer->RenderFinish(context);
}
BENCHMARK(BM_CachedDrawBitmap);

void BM_MeasureText(benchmark::State &state) {
  Scene &scene = TheScene();
  const StringT<WCHAR, char> label(u"Output level");
  RectT<float> box;
  for (auto _ : state) {
    scene.renderer->MeasureText(box, label, scene.font);
    benchmark::DoNotOptimize(box);
  }
}
BENCHMARK(BM_MeasureText);

}  // namespace
