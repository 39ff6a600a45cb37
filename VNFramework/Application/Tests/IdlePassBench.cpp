// One idle pass of the application with 200 controls registered for
// "NID_IDLE" at their root window, next to 200 direct calls of their
// OnIdle: what the notification route costs per idle period.

#include <benchmark/benchmark.h>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlFixture.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Counts its idle calls.
class IdleCounter : public LControl {
 public:
  using LControl::LControl;
  // Counts the call and reports success; no other work is done, so a pass measures the cost of
  // delivery.
  HRESULT OnIdle() override {
    ++calls;
    return S_OK;
  }
  long calls = 0;
};

struct IdleSetting {
  // The root window is registered with the application and given its top control before the 200
  // counters are created under that control.
  IdleSetting() {
    app->AddRootWindow(root);
    top = LControl::Create<LControl>(RCPtr<LControl>(), ControlFixture::Descriptor(u"top"));
    root->SetRootControl(top);
    for (int k = 0; k < 200; ++k) {
      // Three-letter distinct names built from k: 'A'+k/26 and 'a'+k%26, e.g. k=27 gives "cBb"; k
      // stays below 208, so the capital runs only from 'A' to 'H'.
      const std::u16string name = u"c" + std::u16string(1, char16_t(u'A' + k / 26)) +
                                  std::u16string(1, char16_t(u'a' + k % 26));
      RCPtr<LControl> control = LControl::Create<IdleCounter>(top, ControlFixture::Descriptor(name.c_str()));
      control->RegisterForIdle();
      controls.push_back(control);
    }
  }

  // Declared before root, so services exists when root is created with its address and with an
  // empty renderer.
  RecordingWindowServices services;
  RCPtr<TestApplication> app = TestApplication::Create(LControlFactory::Create(StringT<WCHAR, char>(u"Bench")));
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<LControl> top;
  std::vector<RCPtr<LControl>> controls;
};

IdleSetting &TheIdleSetting() {
  // Built once and never deleted, so both benchmarks share the same 200 controls and the setup is
  // never timed.
  static IdleSetting *setting = new IdleSetting;
  return *setting;
}

void IdlePassWith200Controls(benchmark::State &state) {
  IdleSetting &s = TheIdleSetting();
  // Only the last control's count is checked; it must grow by exactly one per iteration, or the
  // run is reported as an error.
  const long before = static_cast<IdleCounter &>(*s.controls.back()).calls;
  for (auto _ : state) LFrameworkApp::IdlePass(*s.app, 0);
  if (static_cast<IdleCounter &>(*s.controls.back()).calls - before != static_cast<long>(state.iterations()))
    state.SkipWithError("a control missed its idle call");
}
BENCHMARK(IdlePassWith200Controls)->Unit(benchmark::kMicrosecond);

void DirectOnIdleOf200Controls(benchmark::State &state) {
  IdleSetting &s = TheIdleSetting();
  for (auto _ : state)
    for (const RCPtr<LControl> &control : s.controls) benchmark::DoNotOptimize(control->OnIdle());
}
BENCHMARK(DirectOnIdleOf200Controls)->Unit(benchmark::kMicrosecond);

}  // namespace
