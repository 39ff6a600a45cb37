// A scroll view of 500 child controls scrolled by one line through its
// vertical bar (the bar's value, the view's offset, the 500 children told,
// the bar set back with the view's registration suspended), next to a base
// control with the same children scrolled by the same pixels directly.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "BenchStage.h"
#include "Controls/FrameworkControls.h"
#include "Controls/Containers/ScrollView.h"
#include "KitLooks.h"
#include "ScrollBarSkin.h"

namespace {

using namespace VN;
using namespace VN::Testing;

String ChildName(int n) {
  std::u16string name(u"row");
  for (char digit : std::to_string(n)) name.push_back(static_cast<char16_t>(digit));
  return String(name.c_str());
}

// Two 400 x 300 containers at the top of an 800 x 600 window, each with 500
// rows of 380 x 20 pixels (one solid look each): the scroll view with a
// docked vertical bar, and a base control.
struct ScrollSetting : BenchStage {
  ScrollSetting() {
    services.mousePosition = PointT<LONG>(700, 500);  // over neither: no hover search after a scroll
    RegisterScrollBar(*factory);

    viewControl = MakeView(u"view", true);
    barLastViewControl = MakeView(u"barLast", false);
    plain = LControl::Create<LControl>(top, ControlFixture::Descriptor(u"plain", ControlFixture::At(400, 0, 400, 300)));
    for (int k = 0; k < 500; ++k) MakeRow(plain, k);
  }
  // The bar before the rows (every later sibling is laid out again when the
  // docked bar moves with the scroll), or after them.
  RCPtr<LControl> MakeView(const char16_t *name, bool barFirst) {
    RCPtr<LControlDescriptor> viewDescriptor = ControlFixture::Descriptor(name, ControlFixture::At(0, 0, 400, 300));
    ScrollBarShape shape;
    shape.length = 300;
    RCPtr<LControlDescriptor> bar = ScrollBarDescriptor(u"vBar", shape, [](LLayoutDescriptor &l) {
      l.xIsDocked = l.yIsDocked = true;
      l.xPositionRel = 1;
      l.xPlacementAnchor = 1;
      l.xSizeAbs = 20;
      l.ySizeToKind = LLayoutDescriptor::kToClient;
      l.ySizeRel = 1;
    });
    if (barFirst) viewDescriptor->AddChild(bar);
    for (int k = 0; k < 500; ++k)
      viewDescriptor->AddChild(ControlFixture::Descriptor(ChildName(k).GetChars(), ControlFixture::At(0, 20.0 * k, 380, 20)));
    if (!barFirst) viewDescriptor->AddChild(bar);
    RCPtr<LControl> view = LControl::Create<LScrollView>(top, viewDescriptor);
    for (int k = 0; k < 500; ++k) AddSolidLook(*view->FindChildControl(ChildName(k)), SolidLook(0xFF808080), 1.0f);
    static_cast<LScrollView &>(*view).SetClientExtent(380, 10000);
    return view;
  }
  static void MakeRow(const RCPtr<LControl> &parent, int k) {
    RCPtr<LControl> row = LControl::Create<LControl>(
        parent, ControlFixture::Descriptor(ChildName(k).GetChars(), ControlFixture::At(0, 20.0 * k, 380, 20)));
    AddSolidLook(*row, SolidLook(0xFF808080), 1.0f);
  }
  LScrollView &view() { return static_cast<LScrollView &>(*viewControl); }

  RCPtr<LControl> viewControl;
  RCPtr<LControl> barLastViewControl;
  RCPtr<LControl> plain;
};

ScrollSetting &TheScrollSetting() {
  static ScrollSetting *setting = new ScrollSetting;
  return *setting;
}

// One line down, then one line up, alternately; argument 1: the view whose
// bar comes after its rows.
void BM_ScrollViewOneLineThroughItsBar(benchmark::State &state) {
  ScrollSetting &s = TheScrollSetting();
  const RCPtr<LControl> &view = state.range(0) ? s.barLastViewControl : s.viewControl;
  LScrollbar &bar = *static_cast<LScrollView &>(*view).GetVerticalBar();
  const double line = bar.GetLineStep();
  bool down = true;
  for (auto _ : state) {
    bar.SetValue(bar.GetValue() + (down ? line : -line));
    down = !down;
  }
  RectRegion taken;
  s.root->TakeInvalidRegion(taken);
  state.counters["line_px"] = std::round(line * bar.ValueFromNormalized(1));
}
BENCHMARK(BM_ScrollViewOneLineThroughItsBar)->Arg(0)->Arg(1);

void BM_BaseControlScrolledByTheSamePixels(benchmark::State &state) {
  ScrollSetting &s = TheScrollSetting();
  LScrollbar &bar = *s.view().GetVerticalBar();
  const double pixels = std::round(bar.GetLineStep() * bar.ValueFromNormalized(1));
  bool down = true;
  for (auto _ : state) {
    s.plain->SetScrollOffset(PointT<double>(0, down ? pixels : 0));
    down = !down;
  }
  RectRegion taken;
  s.root->TakeInvalidRegion(taken);
}
BENCHMARK(BM_BaseControlScrolledByTheSamePixels);

}  // namespace

