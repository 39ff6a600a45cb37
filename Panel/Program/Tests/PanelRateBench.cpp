// A sample rate chosen in the panel, from the injected click on the list's
// item to the repaint that shows it, next to the client library's
// set-to-callback latency, measured in the same run against the same broker
// program and filter kernel module (BrokerFilterDevice). One machine: the
// tests' build of the panel program (PanelWithTreeDump, as Panel.exe), the
// broker its client library starts, and the benchmark itself as a second
// client of that broker through the client library.
//
// Each panel iteration clicks the rate combo box, which opens its list,
// finds the item in the control-tree dump, points at it and presses the
// left button on it (not timed), then releases the button and polls the daemon's
// picture of the window until the combo box and the buffer-size slider show
// what they showed at the end of a warm-up choice of that rate (timed: to the end of
// that picture; the counter shown_after_ms is the start of its request, so
// the panel showed the rate between the two), then waits for the filter's
// write and the broker's answer in the dump (not timed).
// Iterations alternate 48000 and 96000 Hz: the filter's buffer-size grid
// differs between them, so the buffer-size slider moves only when the
// broker reports the new range, and the picture waited for holds it.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <machine/BenchMachine.h>
#include <machine/WaitUntil.h>
#include <machine/WindowedProgram.h>

#include "Binding/ZADI_Parmlink.h"
#include "ControlTree.h"
#include "Protocol/ParamIds.h"
#include "ShellNames.h"
#include "Support/BrokerFixture.h"
#include "Support/RemoteFilter.h"

namespace {

using Clock = std::chrono::steady_clock;
using PanelTesting::ControlRecord;
using PanelTesting::ControlTree;

constexpr char16_t kLibraryPath[] = u"C:\\Tavra\\Parmlink.dll";

// The rates notified to the benchmark's client, with their arrival times.
class RateJournal {
 public:
  static void Callback(void *context, const ZADI_DeviceID *, int id, const VN::Variant *value) {
    auto *self = static_cast<RateJournal *>(context);
    if (id != ParamIdSampleRate && id != ParamIdBufferSizeRange) return;
    std::lock_guard lock(self->m_mutex);
    if (id == ParamIdSampleRate) self->m_rate = {value->GetDouble(), Clock::now()};
    if (id == ParamIdBufferSizeRange) self->m_range = Clock::now();
    self->m_changed.notify_all();
  }
  // When the buffer-size range was notified after `since`.
  std::optional<Clock::time_point> WaitForRangeAfter(Clock::time_point since) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, machine::kWaitBound, [&] { return m_range > since; })) return {};
    return m_range;
  }
  std::optional<Clock::time_point> WaitForRate(double rate) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, machine::kWaitBound, [&] { return m_rate.first == rate; })) return {};
    return m_rate.second;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::pair<double, Clock::time_point> m_rate{0, {}};
  Clock::time_point m_range{};
};

void AppendCrop(const machine::Screenshot &shot, int left, int top, const ControlRecord &c, std::vector<uint32_t> &pixels) {
  for (int y = top + static_cast<int>(c.y); y < top + static_cast<int>(c.y + c.height); ++y)
    for (int x = left + static_cast<int>(c.x); x < left + static_cast<int>(c.x + c.width); ++x)
      pixels.push_back(x >= 0 && y >= 0 && static_cast<uint32_t>(x) < shot.width && static_cast<uint32_t>(y) < shot.height
                           ? shot.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y))
                           : 0);
}

// What the panel shows of a rate: the rate combo box and the buffer-size
// slider, whose range the broker reports anew when the rate moves the
// device's buffer-size grid (the filter's grid differs above 48000 Hz), so
// the slider changes only with the broker's answer.
std::vector<uint32_t> Crop(const machine::Screenshot &shot, int left, int top, const ControlTree &tree) {
  std::vector<uint32_t> pixels;
  for (const char *name : {"comboBoxSampleRate", "panelBufferSize/slider"})
    if (const ControlRecord *c = tree.Find(name)) AppendCrop(shot, left, top, *c, pixels);
  return pixels;
}

std::string RateText(double rate) { return std::to_string(static_cast<int>(rate)); }

// The two rates the iterations alternate, on either side of the filter's
// buffer-size grid change.
constexpr double kLowRate = 48000, kHighRate = 96000;
double OtherRate(double rate) { return rate == kLowRate ? kHighRate : kLowRate; }

struct Road {
  Road() {
    setenv("TAVRA_KERNEL_MODULES", TAVRA_BROKER_FILTER_DEVICE_PATH, 1);
    bench = std::make_unique<machine::BenchMachine>();
    unsetenv("TAVRA_KERNEL_MODULES");
    bench->Install("PanelWithTreeDump", u"C:\\Tavra\\Panel.exe");
    bench->Install("IniFileManager.dll", u"C:\\Tavra\\IniFileManager.dll");
    bench->Install("Parmlink.dll", kLibraryPath);
    bench->Install("Brokerd", u"C:\\Tavra\\Brokerd.exe");
    machine::Machine &m = bench->machine();
    const auto filters = m.DeviceInterfaces(&BrokerTesting::kFilterDeviceCategory);
    Require(filters.size() == 1 && remote.Open(filters[0]), "the filter module");
    // As the driver does, the filter signals its settings event after every
    // change, and the broker reads the device again.
    Require(remote.SetAutoSignal(true), "the filter's settings event");
    Require(remote.Modify([](BrokerTesting::FilterState &s) {
              s.sampleRate = 48000;
              s.rateStatus.currentIndex = 1;
            }), "the filter's rate");
    BrokerTesting::InstanceRegistry::WriteDriverKey();
    BrokerTesting::InstanceRegistry::WriteInstance(true, true, filters[0]);
    Require(machine::CommandOutput("mkdir -p '" + bench->root() + "/drive_c/Shots'").empty(), "the dump folder");

    const std::optional<uint32_t> process = m.Run(u"\"C:\\Tavra\\Panel.exe\"");
    Require(process.has_value(), "the panel's start");
    const std::optional<machine::PaintedWindow> shown = machine::WaitUntilPainted(
        m, *process, [](const machine::Screenshot &) { return true; }, PanelShell::MainWindowClassName());
    Require(shown.has_value(), "the panel's window");
    window = shown->window;
    Require(WaitForRateShown(48000).has_value(), "the panel showing the device");

    link = std::make_unique<ZADI_Parmlink>(kLibraryPath);
    VN::Variant ids;
    Require(link->FindDevices(ids) == 0, "the listing");
    size_t size = 0;
    const void *bytes = ids.GetData(&size);
    Require(size == sizeof id, "one device");
    std::memcpy(&id, bytes, sizeof id);
    Require(link->ConnectDevice(&id, RateJournal::Callback, &journal) >= 0, "the library's connection");

    // Warm-up: each rate chosen once; what the combo box then shows is what
    // the timed choices wait for.
    for (const double rate : {kHighRate, kLowRate}) {
      Require(ChooseInPanel(rate).has_value(), "a warm-up choice");
      Require(SettledCrop(rate), "the panel's settled picture");
    }
    Require(sliderValues[kLowRate] != sliderValues[kHighRate], "the slider following the broker's range");
  }
  ~Road() {
    if (link) link->DisconnectDevice();
  }
  static void Require(bool ok, const char *step) { machine::BenchMachine::Require(ok, step); }

  std::optional<ControlTree> Dump() {
    if (!PanelTesting::RequestControlTreeDump(reinterpret_cast<HWND>(window.hwnd), u"C:\\Shots\\bench.txt"))
      return std::nullopt;
    std::ifstream file(bench->root() + "/drive_c/Shots/bench.txt");
    std::stringstream text;
    text << file.rdbuf();
    return ControlTree::Parse(text.str());
  }
  // The buffer-size slider's position (0 to 1) for the filter's range and
  // size now.
  double FilterSliderValue() {
    BrokerTesting::FilterState now{};
    if (!remote.Modify([&](BrokerTesting::FilterState &s) { now = s; })) return -1;
    const DirectStreamingBufferLimits &l = now.limits;
    return static_cast<double>((now.bufferSize - l.minimum) / l.granularity) / ((l.maximum - l.minimum) / l.granularity);
  }
  // Until the dump shows the rate in the combo box with its list closed, and
  // the slider where the broker's range and size put it.
  std::optional<ControlTree> WaitForRateShown(double rate) {
    std::optional<ControlTree> tree;
    const bool shown = machine::WaitUntil([&] {
      tree = Dump();
      const ControlRecord *combo = tree ? tree->Find("comboBoxSampleRate") : nullptr;
      if (!combo || combo->text != RateText(rate)) return false;
      const ControlRecord *slider = tree->Find("panelBufferSize/slider");
      if (!slider || std::abs(slider->value - FilterSliderValue()) > 1e-4) return false;
      for (const ControlRecord &c : tree->controls)
        if (c.visible && c.path.rfind(combo->path + "/", 0) == 0 && c.text == RateText(OtherRate(rate)))
          return false;
      return true;
    });
    if (!shown) return std::nullopt;
    return tree;
  }
  // From the release to the end of the first picture that shows the
  // rate, and to the start of that picture's request (the picture was
  // taken in between).
  struct Shown {
    Clock::duration by;
    Clock::duration after;
  };
  // Clicks the combo box, which opens its list, points at the item and
  // presses the button on it (not timed); releases the button there and
  // polls the picture until the panel shows `shown` (when given).
  std::optional<Shown> ChooseInPanel(double rate, const std::vector<uint32_t> *shown = nullptr) {
    machine::Machine &m = bench->machine();
    std::optional<ControlTree> tree = Dump();
    if (!tree || !tree->Find("comboBoxSampleRate")) return std::nullopt;
    const ControlRecord combo = *tree->Find("comboBoxSampleRate");
    const auto [cx, cy] = tree->CentreOnScreen(combo);
    m.MouseMove(cx, cy);
    m.MouseButton(1, true, cx, cy);
    m.MouseButton(1, false, cx, cy);
    std::optional<ControlRecord> item;
    const bool open = machine::WaitUntil([&] {
      tree = Dump();
      if (!tree) return false;
      for (const ControlRecord &c : tree->controls)
        if (c.visible && c.text == RateText(rate) && c.path.rfind(combo.path + "/", 0) == 0) item = c;
      return item.has_value();
    });
    if (!open) return std::nullopt;
    const auto [x, y] = tree->CentreOnScreen(*item);
    m.MouseMove(x, y);
    const bool pointed = machine::WaitUntil([&] {
      const std::optional<ControlTree> now = Dump();
      const ControlRecord *c = now ? now->Find(item->path) : nullptr;
      return c && c->lookName == "itemSelected";
    });
    if (!pointed) return std::nullopt;
    m.MouseButton(1, true, x, y);
    const int left = tree->windows[0].left - window.left, top = tree->windows[0].top - window.top;
    remote.ClearWrites();
    const Clock::time_point start = Clock::now();
    m.MouseButton(1, false, x, y);
    Clock::time_point seen = Clock::now(), asked = seen;
    if (shown) {
      for (;;) {
        asked = Clock::now();
        const std::optional<machine::Screenshot> shot = m.TakeScreenshot(window.hwnd);
        seen = Clock::now();
        if (shot && Crop(*shot, left, top, *tree) == *shown) break;
        if (seen - start > machine::kWaitBound) return std::nullopt;
      }
    }
    // The broker's answer: the write at the filter, the rate in the dump.
    if (!machine::WaitUntil([&] { return !remote.Writes().empty(); }) || !WaitForRateShown(rate)) return std::nullopt;
    return Shown{seen - start, asked - start};
  }
  // The combo box's pixels once two pictures in a row agree.
  bool SettledCrop(double rate) {
    const std::optional<ControlTree> tree = WaitForRateShown(rate);
    if (!tree) return false;
    if (const ControlRecord *slider = tree->Find("panelBufferSize/slider")) sliderValues[rate] = slider->value;
    const int left = tree->windows[0].left - window.left, top = tree->windows[0].top - window.top;
    std::vector<uint32_t> last;
    return machine::WaitUntil([&] {
      const std::optional<machine::Screenshot> shot = bench->machine().TakeScreenshot(window.hwnd);
      if (!shot) return false;
      std::vector<uint32_t> now = Crop(*shot, left, top, *tree);
      const bool same = now == last;
      last = std::move(now);
      if (same) shownCrops[rate] = last;
      return same;
    });
  }

  std::unique_ptr<machine::BenchMachine> bench;
  BrokerTesting::RemoteFilter remote;
  machine::WindowEntry window{};
  std::map<double, std::vector<uint32_t>> shownCrops;
  std::map<double, double> sliderValues;
  std::unique_ptr<ZADI_Parmlink> link;
  ZADI_DeviceID id{};
  RateJournal journal;
};

Road &TheRoad() {
  static Road road;
  return road;
}

void RateChosenInThePanelToItsRepaint(benchmark::State &state) {
  Road &road = TheRoad();
  double rate = kLowRate, after = 0;
  for (auto _ : state) {
    rate = OtherRate(rate);
    const std::optional<Road::Shown> took = road.ChooseInPanel(rate, &road.shownCrops[rate]);
    if (!took) return state.SkipWithError("the panel did not show the chosen rate");
    state.SetIterationTime(std::chrono::duration<double>(took->by).count());
    after += std::chrono::duration<double, std::milli>(took->after).count();
  }
  state.counters["shown_after_ms"] = benchmark::Counter(after, benchmark::Counter::kAvgIterations);
}

void RateSetThroughTheLibraryToItsCallback(benchmark::State &state) {
  Road &road = TheRoad();
  double rate = kLowRate, rangeMs = 0;
  for (auto _ : state) {
    rate = OtherRate(rate);
    VN::Variant value;
    value.SetDouble(rate);
    const Clock::time_point start = Clock::now();
    if (road.link->SetParamValue(ParamIdSampleRate, value) < 0) return state.SkipWithError("set refused");
    const std::optional<Clock::time_point> notified = road.journal.WaitForRate(rate);
    if (!notified) return state.SkipWithError("no notification");
    const std::optional<Clock::time_point> range = road.journal.WaitForRangeAfter(start);
    if (!range) return state.SkipWithError("no range notification");
    state.SetIterationTime(std::chrono::duration<double>(*notified - start).count());
    rangeMs += std::chrono::duration<double, std::milli>(*range - start).count();
    // The panel follows too: the next iteration starts from its settled
    // state.
    if (!road.WaitForRateShown(rate)) return state.SkipWithError("the panel did not follow");
  }
  state.counters["range_notified_ms"] = benchmark::Counter(rangeMs, benchmark::Counter::kAvgIterations);
}

// One picture of the panel's window taken by the daemon: the panel's
// figure polls with these, so it is known to this resolution.
void APictureOfThePanelsWindow(benchmark::State &state) {
  Road &road = TheRoad();
  for (auto _ : state)
    if (!road.bench->machine().TakeScreenshot(road.window.hwnd)) return state.SkipWithError("no picture");
}

BENCHMARK(RateChosenInThePanelToItsRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(RateSetThroughTheLibraryToItsCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(APictureOfThePanelsWindow)->Unit(benchmark::kMillisecond);

}  // namespace
