// A pooled mouse-button parameter made and released, next to an object of
// the same fields from plain new and delete; parsing a shortcut text; and
// a key looked up and delivered among 50 hot-key bindings.

#include <benchmark/benchmark.h>

#include <string>

#include "ControlBase/Input/GlobalHotKeyManager.h"
#include "ControlBase/Input/InputParams.h"

namespace {

using namespace VN;

void PooledButton(benchmark::State &state) {
  for (auto _ : state) {
    RCPtr<LMouseButtonParam> param = LMouseButtonParam::Create(LMouseButtonParam::kLeft, PointT<LONG>(3, 4), 1, false, 1);
    benchmark::DoNotOptimize(param.Get());
  }
}
BENCHMARK(PooledButton);

// The pooled class's fields and bases, from the general heap.
class PlainButton : public virtual LRefCountedObject {
 public:
  PlainButton(DWORD which, const PointT<LONG> &where, DWORD mods, bool isDouble, DWORD state)
      : point(where), modifiers(mods), button(which), doubleClick(isDouble), buttonState(state) {}
  PointT<LONG> point;
  DWORD modifiers;
  DWORD button;
  bool doubleClick;
  DWORD buttonState;
};

void PlainNewButton(benchmark::State &state) {
  for (auto _ : state) {
    RCPtr<PlainButton> param(new PlainButton(LMouseButtonParam::kLeft, PointT<LONG>(3, 4), 1, false, 1));
    benchmark::DoNotOptimize(param.Get());
  }
}
BENCHMARK(PlainNewButton);

void ParseShortcut(benchmark::State &state) {
  const StringW text(u"Ctrl+Shift+VKEY_F5");
  for (auto _ : state) benchmark::DoNotOptimize(KeyCode::ParseShortcut(text));
}
BENCHMARK(ParseShortcut);

// 50 bindings of the virtual keys 0x41 on, each to its own name;
// the key pressed is bound, so a notification is made each time.
void ProcessKeyOf50(benchmark::State &state) {
  RCPtr<LGlobalHotKeyManager> keys = LGlobalHotKeyManager::Create(RCPtr<LNotificationReceiver>());
  KeyCode pressed;
  for (int n = 0; n < 50; ++n) {
    KeyCode code;
    code.code = KeyCode::kKeyDown | (static_cast<DWORD>(0x41 + n) << KeyCode::kVirtualKeyShift);
    std::u16string name = u"NID_KEY" + std::u16string(1, static_cast<char16_t>(u'A' + n));
    keys->AddHotKey(code, StringW(name.c_str()));
    if (n == 25) pressed = code;
  }
  for (auto _ : state) benchmark::DoNotOptimize(keys->ProcessKey(pressed));
}
BENCHMARK(ProcessKeyOf50);

}  // namespace

BENCHMARK_MAIN();
