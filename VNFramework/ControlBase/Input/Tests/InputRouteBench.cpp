// Routing input to a control: a mouse move in a 200-control window (hit
// test, hover change and the control's MouseMove), and a key passed through
// the local hot keys of a panel's 20 children, each next to a direct virtual
// call of the handler that receives it.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"
#include "FixedMeasuringRenderer.h"
#include "KitLooks.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using String = StringT<WCHAR, char>;

RCPtr<LControl> MakeAt(const RCPtr<LControl> &parent, const String &name, double x, double y, double w, double h) {
  RCPtr<LControlDescriptor> descriptor = LControlDescriptor::Create(String(u"Control"), name, nullptr);
  RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
  layout->xPositionAbs = x;
  layout->yPositionAbs = y;
  layout->xSizeAbs = w;
  layout->ySizeAbs = h;
  descriptor->SetLayoutDescriptor(layout);
  RCPtr<LControl> control = LControl::Create<LControl>(parent, descriptor);
  AddSolidLook(*control, SolidLook(0xFF808080), 1.0f);
  return control;
}

String Numbered(const char16_t *prefix, int n) {
  std::u16string name(prefix);
  for (char digit : std::to_string(n)) name.push_back(static_cast<char16_t>(digit));
  return String(name.c_str());
}

// 20 panels in a column of an 800 x 600 window, each with 9 children in a
// row: 201 controls.
struct Setting {
  Setting() {
    services.clientRect = RectT<LONG>(0, 0, 800, 600);
    services.active = true;
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    app->AddRootWindow(root);
    root->GetScreenRect();
    top = MakeAt(RCPtr<LControl>(), String(u"top"), 0, 0, 800, 600);
    root->SetRootControl(top);
    for (int p = 0; p < 20; ++p) {
      RCPtr<LControl> panel = MakeAt(top, Numbered(u"panel", p), 0, 30.0 * p, 800, 30);
      for (int c = 0; c < 9; ++c) MakeAt(panel, Numbered(u"c", c), 4 + 88.0 * c, 4, 80, 22);
    }
    keyPanel = MakeAt(RCPtr<LControl>(), String(u"keys"), 0, 0, 800, 30);
    keyPanel->SetRootWindow(root);
    const KeyCode unused = KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_Q"));
    for (int c = 0; c < 20; ++c) {
      RCPtr<LControl> child = MakeAt(keyPanel, Numbered(u"k", c), 40.0 * c, 0, 40, 30);
      child->GetLocalHotKeys()->AddHotKey(c == 1 ? saveKey : unused, StringW(u"NID_BENCH_SAVE"));
      child->ListenForSiblingKeys();
      keyed.push_back(child);
    }
  }

  RecordingWindowServices services;
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Bench"));
  RCPtr<TestApplication> app = TestApplication::Create(factory);
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<LControl> top;
  RCPtr<LControl> keyPanel;
  std::vector<RCPtr<LControl>> keyed;
  const KeyCode saveKey = KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_S"));
};

Setting &TheSetting() {
  static Setting *setting = new Setting;
  return *setting;
}

// Alternates between two buttons of the last panel, so every move changes
// the hover control.
void BM_MouseMoveThroughRootWindow(benchmark::State &state) {
  Setting &s = TheSetting();
  const PointT<LONG> points[2] = {PointT<LONG>(50, 585), PointT<LONG>(140, 585)};
  int k = 0;
  for (auto _ : state) {
    s.root->OnMouseMove(points[k], 0);
    k ^= 1;
  }
  benchmark::DoNotOptimize(s.root->GetHoverControl().Get());
}
BENCHMARK(BM_MouseMoveThroughRootWindow);

void BM_MouseMoveDirectHandler(benchmark::State &state) {
  Setting &s = TheSetting();
  LControl *target = s.top->FindChildControl(String(u"panel19"))->FindChildControl(String(u"c0")).Get();
  const RCPtr<LPointWithModifiersParam> param = LPointWithModifiersParam::Create(PointT<LONG>(10, 10), 0);
  for (auto _ : state) benchmark::DoNotOptimize(target->OnMouseMove(param));
}
BENCHMARK(BM_MouseMoveDirectHandler);

// From the first child: its own keys, then 19 siblings from the last in
// tab order until the second child's Ctrl+S stops the key.
void BM_KeyThroughSiblingRoute(benchmark::State &state) {
  Setting &s = TheSetting();
  UITarget &source = *s.keyed[0];
  for (auto _ : state) benchmark::DoNotOptimize(source.KeyDown(LKeyParam::Create(s.saveKey, 1)));
}
BENCHMARK(BM_KeyThroughSiblingRoute);

void BM_KeyDirectHandler(benchmark::State &state) {
  Setting &s = TheSetting();
  LControl &target = *s.keyed[1];
  for (auto _ : state) benchmark::DoNotOptimize(target.OnKeyDown(LKeyParam::Create(s.saveKey, 1)));
}
BENCHMARK(BM_KeyDirectHandler);

}  // namespace
