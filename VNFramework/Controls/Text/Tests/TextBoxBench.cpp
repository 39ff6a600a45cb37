// Typing 1,000 characters into a focused text box (each a character key:
// insert at the caret, text change, caret and scroll), next to appending the
// same characters to a plain string.
//   scripts/bench.sh TextBoxBench
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchStage.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "Controls/Text/TextBox.h"
#include "KitLooks.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using String = StringT<WCHAR, char>;

// Keys typed per timed iteration; TypeIntoTextBox checks the box ends with exactly this many
// characters, and AppendToString builds a string of the same length.
constexpr int kCharacters = 1000;

// Cycles through the 26 lowercase letters, so k = 27 gives 'b'.
WCHAR TypedCharacter(int k) { return static_cast<WCHAR>(u'a' + k % 26); }

// Builds a focused 200 x 20 text box on the stage's top control, plus one character key per typed
// character, so no key has to be made inside the timed loop.
struct TypingSetting : BenchStage {
  TypingSetting() {
    RCPtr<LControl> made = LControl::Create<LTextBox>(top, ControlFixture::Descriptor(u"box", ControlFixture::At(0, 0, 200, 20)));
    box = RCPtr<LTextBox>(dynamic_cast<LTextBox *>(made.Get()));
    AddSolidLook(*box, SolidLook(0xFFFFFFFF, 0, true), 1.0f);
    box->SetFocus(true);
    for (int k = 0; k < kCharacters; ++k) keys.push_back(LKeyParam::Create(KeyCode::FromCharacter(TypedCharacter(k), 0), 1));
  }

  RCPtr<LTextBox> box;
  std::vector<RCPtr<LKeyParam>> keys;
};

TypingSetting &TheTypingSetting() {
  // Built on first call and never destroyed, so the box and keys persist across every run of both
  // benchmarks.
  static TypingSetting *setting = new TypingSetting;
  return *setting;
}

void TypeIntoTextBox(benchmark::State &state) {
  TypingSetting &s = TheTypingSetting();
  for (auto _ : state) {
    for (const RCPtr<LKeyParam> &key : s.keys) s.box->OnKeyDown(key);
    if (s.box->GetText().GetLength() != kCharacters) state.SkipWithError("the text box did not take every key");
    // Emptying the box is kept out of the timing so that every iteration types into an empty text.
    state.PauseTiming();
    s.box->SetText(String());
    state.ResumeTiming();
  }
}
BENCHMARK(TypeIntoTextBox)->Unit(benchmark::kMicrosecond);

void AppendToString(benchmark::State &state) {
  for (auto _ : state) {
    String text;
    // Baseline: the same characters appended to a plain string, with no caret, layout or
    // notification work.
    for (int k = 0; k < kCharacters; ++k) text.AppendChar(TypedCharacter(k));
    benchmark::DoNotOptimize(text.GetChars());
  }
}
BENCHMARK(AppendToString)->Unit(benchmark::kMicrosecond);

}  // namespace
