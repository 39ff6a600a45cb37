// Windows across processes: a WM_COPYDATA round trip to another process's
// window (the caller's thread channel, the daemon, the owner's inbox, the
// owner's window thread, and the answer back) next to the same send to a
// window of another thread of this process; and a Machine API screenshot
// of another process's 432 x 420 window (the daemon copies the mapped
// surface into a memory file it passes back) next to this process's own
// read-back of a window of that size.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include <machine/BenchMachine.h>
#include <ui/NullDriver.h>

#include "WindowTesting.h"

namespace {

constexpr ULONG_PTR kSecondStart = 0x465;
char payload[12] = "second-star";  // 12 bytes with the zero, as the panel's second start sends

LRESULT CALLBACK CopyDataProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    return static_cast<LRESULT>(copy->dwData + copy->cbData);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window of the panel's size on another thread of this process.
HWND MakeCopyDataWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CopyDataProc;
  windowClass.lpszClassName = u"WindowBenchCopyData";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, u"WindowBenchCopyData", u"", WS_POPUP | WS_VISIBLE, 0, 0, 432, 420, nullptr, nullptr,
                         nullptr, nullptr);
}

machine::BenchMachine &Machine() {
  static machine::BenchMachine machine({{TAVRA_WINDOW_PROBE_PATH, u"C:\\Tools\\WindowProbe.exe"}});
  return machine;
}

// The panel's window (432 x 420) in a WindowProbe of the machine, started
// once; it ends with the machine.
HWND Panel() {
  static HWND panel = [] {
    Machine();
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"WindowBenchReady");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::u16string line = u"\"C:\\Tools\\WindowProbe.exe\" serve WindowBenchReady";
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) ||
        WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0)
      return HWND{};
    CloseHandle(ready);
    return FindWindowW(u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel", nullptr);
  }();
  return panel;
}

void CopyDataToAnotherThread(benchmark::State &state) {
  uitest::MessageThread receiver(MakeCopyDataWindow);
  COPYDATASTRUCT copy{kSecondStart, sizeof(payload), payload};
  for (auto _ : state)
    benchmark::DoNotOptimize(SendMessageW(receiver.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
}

void CopyDataToAnotherProcess(benchmark::State &state) {
  HWND panel = Panel();
  if (!panel) return state.SkipWithError("the panel's window did not come up");
  COPYDATASTRUCT copy{kSecondStart, sizeof(payload), payload};
  for (auto _ : state)
    benchmark::DoNotOptimize(SendMessageW(panel, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
}

void ReadBackOwnWindow(benchmark::State &state) {
  uitest::MessageThread receiver(MakeCopyDataWindow);
  ui::null::Pixels pixels;
  for (auto _ : state) benchmark::DoNotOptimize(ui::null::ReadPixels(receiver.hwnd(), &pixels));
}

void ScreenshotOfAnotherProcess(benchmark::State &state) {
  HWND panel = Panel();
  if (!panel) return state.SkipWithError("the panel's window did not come up");
  auto hwnd = reinterpret_cast<uintptr_t>(panel);
  for (auto _ : state) {
    std::optional<machine::Screenshot> shot = Machine().machine().TakeScreenshot(hwnd);
    if (!shot || shot->width != 432 || shot->height != 420) return state.SkipWithError("no 432 x 420 screenshot");
  }
}

}  // namespace

BENCHMARK(CopyDataToAnotherThread)->UseRealTime();
BENCHMARK(CopyDataToAnotherProcess)->UseRealTime();
BENCHMARK(ReadBackOwnWindow)->UseRealTime();
BENCHMARK(ScreenshotOfAnotherProcess)->UseRealTime();
