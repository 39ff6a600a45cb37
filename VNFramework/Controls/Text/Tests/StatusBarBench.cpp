// The status bar's posted texts: 10,000 texts posted and taken at one idle
// call (the label shows the latest only), and 10,000 each taken at an idle
// call of its own, next to 10,000 texts set on the label directly.
//   scripts/bench.sh StatusBarBench
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchStage.h"
#include "Controls/Text/StatusBar.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using String = StringT<WCHAR, char>;

constexpr int kTexts = 10000;

// Uses BenchStage's top control and root window. The bar's child is named "label1" so Initialize
// finds it, and both initialisation calls run by hand before anything is posted.
struct Setting : BenchStage {
  Setting() {
    bar = RCPtr<LStatusBar>(new LStatusBar(top, String(u"status")));
    bar->ApplyDescriptor(ControlFixture::Descriptor(u"status", ControlFixture::At(0, 0, 800, 20)));
    label = LControl::Create<LLabel>(RCPtr<LControl>(bar), ControlFixture::Descriptor(u"label1", ControlFixture::At(0, 0, 800, 20)));
    bar->Initialize();
    bar->OnInitialized();
    // The texts are built before timing starts.
    for (int k = 0; k < kTexts; ++k) texts.push_back(String(u"Status ") + IntToString(k));
  }

  RCPtr<LStatusBar> bar;
  RCPtr<LControl> label;
  std::vector<String> texts;
};

Setting &TheSetting() {
  // Shared by the three benchmarks and never freed, so queue and label state carry over between
  // them.
  static Setting *setting = new Setting;
  return *setting;
}

void PostThenOneIdleCall(benchmark::State &state) {
  Setting &s = TheSetting();
  for (auto _ : state) {
    for (const String &text : s.texts) s.bar->PostStatusText(text);
    // One pass must leave the last of the 10,000 posts on the label, as the check below requires.
    s.root->ProcessNotifications(true);
    if (!(s.bar->GetStatusText() == s.texts.back())) state.SkipWithError("the latest text is not shown");
    // An empty label means the next iteration's check can only pass on text delivered in that
    // iteration.
    s.label->SetText(String());
  }
}
BENCHMARK(PostThenOneIdleCall)->Unit(benchmark::kMicrosecond);

void PostEachWithAnIdleCall(benchmark::State &state) {
  Setting &s = TheSetting();
  for (auto _ : state) {
    for (const String &text : s.texts) {
      s.bar->PostStatusText(text);
      // One pass per post, so each text reaches the label.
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
    // Baseline without the queue: each text is set on the label directly.
    for (const String &text : s.texts) s.label->SetText(text);
    s.label->SetText(String());
  }
}
BENCHMARK(SetTextDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace
