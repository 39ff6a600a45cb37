// The clipboard: a copy in this process (the clipboard object's SetData:
// open, empty, both text formats, close, each a request to the daemon) and
// its paste in another program (ClipboardProbe reads CF_UNICODETEXT), the
// two handing over with named events, next to the in-process SetData and
// GetData of the same text.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include <machine/BenchMachine.h>

#include "TestApplication.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;

constexpr const char16_t *kText = u"Buffer size: 256 samples";

machine::BenchMachine &Machine() {
  static machine::BenchMachine machine({{TAVRA_CLIPBOARD_PROBE_PATH, u"C:\\Tools\\ClipboardProbe.exe"}});
  return machine;
}

RCPtr<LRefCountedObject> Text(const char16_t *text) {
  return RCPtr<LRefCountedObject>(new LWrappedString(StringW(text)));
}

void CopyHereAndPasteInAnotherProcess(benchmark::State &state) {
  Machine();
  RCPtr<Testing::TestApplication> app = Testing::TestApplication::Create(LControlFactory::Create(StringW(u"Bench")));
  HANDLE copied = CreateEventW(nullptr, FALSE, FALSE, u"ClipboardBenchCopied");
  HANDLE pasted = CreateEventW(nullptr, FALSE, FALSE, u"ClipboardBenchPasted");
  std::u16string line = u"\"C:\\Tools\\ClipboardProbe.exe\" paste-loop ClipboardBenchCopied ClipboardBenchPasted";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return state.SkipWithError("the probe did not start");
  RCPtr<LRefCountedObject> text = Text(kText);
  for (auto _ : state) {
    app->GetClipboard()->SetData(text);
    SetEvent(copied);
    if (WaitForSingleObject(pasted, 10000) != WAIT_OBJECT_0) return state.SkipWithError("no paste");
  }
  app->GetClipboard()->SetData(Text(u"quit"));
  SetEvent(copied);
  WaitForSingleObject(process.hProcess, 10000);
  for (HANDLE handle : {process.hProcess, process.hThread, copied, pasted}) CloseHandle(handle);
}

void SetDataAndGetDataInProcess(benchmark::State &state) {
  Machine();
  RCPtr<Testing::TestApplication> app = Testing::TestApplication::Create(LControlFactory::Create(StringW(u"Bench")));
  RCPtr<LRefCountedObject> text = Text(kText);
  for (auto _ : state) {
    app->GetClipboard()->SetData(text);
    benchmark::DoNotOptimize(app->GetClipboard()->GetData());
  }
}

}  // namespace

BENCHMARK(CopyHereAndPasteInAnotherProcess)->UseRealTime();
BENCHMARK(SetDataAndGetDataInProcess)->UseRealTime();
