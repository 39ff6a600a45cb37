// The status bar's posted texts: 10,000 texts posted and taken at one idle
// call (the label shows the latest only), and 10,000 each taken at an idle
// call of its own, next to 10,000 texts set on the label directly.
//   scripts/bench.sh StatusBarBench
#include <benchmark/benchmark.h>

#include <vector>

#include "Application/RootWindow.h"
#include "Controls/StatusBar.h"
#include "FixedMeasuringRenderer.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using String = StringT<WCHAR, char>;

constexpr int kTexts = 10000;

// A "Control" descriptor with an absolute width and a height of 20.
RCPtr<LControlDescriptor> DescriptorOf(const char16_t *name, double width) {
  RCPtr<LControlDescriptor> descriptor = LControlDescriptor::Create(String(u"Control"), String(name), nullptr);
  RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
  layout->xSizeAbs = width;
  layout->ySizeAbs = 20;
  descriptor->SetLayoutDescriptor(layout);
  return descriptor;
}

struct Setting {
  Setting() {
    services.clientRect = RectT<LONG>(0, 0, 800, 600);
    // Label texts are measured by the fixed measuring renderer, so no real drawing is involved.
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    app->AddRootWindow(root);
    root->GetScreenRect();
    top = LControl::Create<LControl>(RCPtr<LControl>(), DescriptorOf(u"top", 800));
    top->SetRootWindow(root);
    // The bar is built by hand: its child must be named "label1" for Initialize to find it, and
    // Initialize must run before PostStatusText can queue anything.
    bar = RCPtr<LStatusBar>(new LStatusBar(top, String(u"status")));
    bar->ApplyDescriptor(DescriptorOf(u"status", 800));
    label = LControl::Create<LLabel>(RCPtr<LControl>(bar), DescriptorOf(u"label1", 800));
    bar->Initialize();
    bar->OnInitialized();
    // The 10,000 texts are built once, outside the timed loops.
    for (int k = 0; k < kTexts; ++k) texts.push_back(String(u"Status ") + IntToString(k));
  }

  RecordingWindowServices services;
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Bench"));
  RCPtr<TestApplication> app = TestApplication::Create(factory);
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<LControl> top;
  RCPtr<LStatusBar> bar;
  RCPtr<LControl> label;
  std::vector<String> texts;
};

Setting &TheSetting() {
  // One setting, never freed, is shared by all three benchmarks, so its queue and label carry over
  // between runs.
  static Setting *setting = new Setting;
  return *setting;
}

void PostThenOneIdleCall(benchmark::State &state) {
  Setting &s = TheSetting();
  for (auto _ : state) {
    for (const String &text : s.texts) s.bar->PostStatusText(text);
    // The check below expects this single pass to have shown the last of the 10,000 posts.
    s.root->ProcessNotifications(true);
    if (!(s.bar->GetStatusText() == s.texts.back())) state.SkipWithError("the latest text is not shown");
    // Clearing the label lets the next iteration's check show that this iteration delivered its
    // text.
    s.label->SetText(String());
  }
}
BENCHMARK(PostThenOneIdleCall)->Unit(benchmark::kMicrosecond);

void PostEachWithAnIdleCall(benchmark::State &state) {
  Setting &s = TheSetting();
  for (auto _ : state) {
    for (const String &text : s.texts) {
      s.bar->PostStatusText(text);
      // Here every post is delivered by its own pass, so the label is set 10,000 times.
      s.root->ProcessNotifications(true);
    }
    if (!(s.bar->GetStatusText() == s.texts.back())) state.SkipWithError("the latest text is not shown");
    s.label->SetText(String());
  }
}
BENCHMARK(PostEachWithAnIdleCall)->Unit(benchmark::kMicrosecond);

void SetTextDirectly(benchmark::State &state) {
  Setting &s = TheSetting();
  for (auto _ : state) {
    // Baseline: the same texts on the label with no queue in between.
    for (const String &text : s.texts) s.label->SetText(text);
    s.label->SetText(String());
  }
}
BENCHMARK(SetTextDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace
