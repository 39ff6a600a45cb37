// Painting a 200-control window through the GDI+ renderer into a Null-driver
// window after one 20 x 20 rectangle was invalidated, next to a full repaint
// of the same window; and hit-testing 1,000 points of it.

#include <benchmark/benchmark.h>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlFixture.h"
#include "DrawingWindow.h"
#include "KitLooks.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr LONG kWidth = 800;
constexpr LONG kHeight = 600;

// 20 panels in a column, each with 9 buttons in a row: 200 controls under
// the root control, each with a solid look and a docked edge strip.
struct Setting {
  Setting() {
    services.clientRect = RectT<LONG>(0, 0, kWidth, kHeight);
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    app->AddRootWindow(root);
    root->GetScreenRect();
    RCPtr<LControl> top = Make(RCPtr<LControl>(), u"top", nullptr, 0xFF202020);
    root->SetRootControl(top);
    for (int p = 0; p < 20; ++p) {
      const std::u16string panelName = u"panel" + std::u16string(1, char16_t(u'a' + p));
      RCPtr<LControl> panel =
          Make(top, panelName.c_str(), ControlFixture::At(0, 30 * p, kWidth, 30), 0xFF303030 + 0x10 * p);
      for (int b = 0; b < 9; ++b) {
        const std::u16string name = u"button" + std::u16string(1, char16_t(u'0' + b));
        Make(panel, name.c_str(), ControlFixture::At(4 + 88 * b, 4, 80, 22), 0xFF408040 + 0x100 * b);
      }
    }
  }
  RCPtr<LControl> Make(const RCPtr<LControl> &parent, const char16_t *name, const Configure &layout, DWORD colour) {
    RCPtr<LControl> control = LControl::Create<LControl>(parent, ControlFixture::Descriptor(name, layout));
    AddSolidLook(*control, SolidLook(colour, 0xFF000000), 1.0f);
    return control;
  }
  void Paint() {
    RectRegion region;
    root->TakeInvalidRegion(region);
    window.Frame(region, [&](LRenderer &) { root->Paint(region); });
  }

  RecordingWindowServices services;
  RCPtr<TestApplication> app = TestApplication::Create(LControlFactory::Create(StringT<WCHAR, char>(u"Bench")));
  RCPtr<LGDIRenderer> renderer{new LGDIRenderer};
  DrawingWindow window{RCPtr<LRenderer>(renderer), kWidth, kHeight};
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(renderer), &services);
};

Setting &TheSetting() {
  static Setting *setting = new Setting;
  return *setting;
}

// One paint of the window after `invalid` was invalidated.
void PaintAfterInvalidating(benchmark::State &state, RectT<LONG> invalid) {
  Setting &s = TheSetting();
  s.Paint();
  for (auto _ : state) {
    s.root->InvalidateRect(invalid);
    s.Paint();
  }
  s.services.calls.clear();
}
BENCHMARK_CAPTURE(PaintAfterInvalidating, SmallRectangle, RectT<LONG>(300, 290, 20, 20))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PaintAfterInvalidating, WholeWindow, RectT<LONG>(0, 0, kWidth, kHeight))
    ->Unit(benchmark::kMicrosecond);

void HitTestThousandPoints(benchmark::State &state) {
  Setting &s = TheSetting();
  for (auto _ : state) {
    LONG found = 0;
    for (LONG y = 0; y < 25; ++y)
      for (LONG x = 0; x < 40; ++x) {
        PointT<LONG> local;
        if (s.root->HitTest(PointT<LONG>(x * 20 + 7, y * 24 + 5), local, false)) ++found;
      }
    if (found != 1000) state.SkipWithError("a point hit nothing");
  }
}
BENCHMARK(HitTestThousandPoints)->Unit(benchmark::kMicrosecond);

}  // namespace
