// The fixture of the whole panel against the real broker: three processes
// in one machine.
// The tests' build of the panel program (PanelWithTreeDump, installed as
// Panel.exe) started with Machine::Run; Brokerd.exe, which the panel's client
// library starts from the folder the registry names; and as the broker's
// device the broker tests' control filter, the kernel module
// BrokerFilterDevice, behind the instance's LastPath. The test scripts the
// filter (RemoteFilter), plays the device monitor service
// (BrokerFixture::SetAttached) and another client of the broker
// (BrokerPipeClient), and sees the panel only from outside: screenshots,
// input through the machine and the control-tree dump, which it waits on.
// Each screenshot and its dump are kept under <test suite>.shots/ in the
// test's working folder.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <machine/WaitUntil.h>
#include <machine/WindowedProgram.h>

#include "ControlTree.h"
#include "DriverRegistryLayout.h"
#include "ProductCode.h"
#include "Protocol/ParamIds.h"
#include "ShellNames.h"
#include "Support/BrokerPipeClient.h"
#include "Support/FilterModuleFixture.h"

namespace PanelTesting {

inline constexpr char16_t kPanel[] = u"C:\\Tavra\\Panel.exe";

class PanelBrokerFixture : public BrokerTesting::FilterModuleFixture {
 protected:
  void SetUp() override {
    FilterModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("PanelWithTreeDump", kPanel);
    InstallProgram("IniFileManager.dll", u"C:\\Tavra\\IniFileManager.dll");
    InstallProgram("Parmlink.dll", u"C:\\Tavra\\Parmlink.dll");
    InstallProgram("Brokerd", u"C:\\Tavra\\Brokerd.exe");
    // The module starts at 44100 Hz; the device the panel meets runs at 48000
    // on its internal clock, locked, not streaming.
    ASSERT_TRUE(m_remote.Modify([](BrokerTesting::FilterState &s) {
      s.sampleRate = 48000;
      s.rateStatus.currentIndex = 1;
      s.clock.current = 0;
      s.clockLock = kClockLocked;
      s.streaming = 0;
    }));
    ASSERT_NO_FATAL_FAILURE(WriteInstalledProduct());
    WriteFilterInstance(true, true);
    ASSERT_EQ(machine::CommandOutput("mkdir -p '" + root() + "/drive_c/Shots'"), "");
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_shots = std::filesystem::path(std::string(info->test_suite_name()) + ".shots") / info->name();
    std::filesystem::remove_all(m_shots);
    std::filesystem::create_directories(m_shots);
  }

  // The installer's product entries: its code in the package key (32-bit
  // view) and the uninstall entry's version (64-bit view).
  static void WriteInstalledProduct() {
    const std::u16string uninstall =
        std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + Setupor::kProductCode;
    const struct {
      const WCHAR *key;
      REGSAM view;
      const WCHAR *name;
      const WCHAR *text;
    } values[] = {{RegistryLayout::kDriverKeyPath, KEY_WOW64_32KEY, u"ProductCode", Setupor::kProductCode},
                  {uninstall.c_str(), KEY_WOW64_64KEY, u"DisplayVersion", Setupor::kProductVersion}};
    for (const auto &v : values) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, v.key, 0, nullptr, 0, KEY_WRITE | v.view, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      const DWORD size = static_cast<DWORD>((std::char_traits<WCHAR>::length(v.text) + 1) * sizeof(WCHAR));
      EXPECT_EQ(RegSetValueExW(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.text), size), ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }

  // Starts the panel and waits for its first paint.
  void StartPanel() {
    uint32_t error = 0;
    const std::optional<uint32_t> process = machine().Run(u"\"" + std::u16string(kPanel) + u"\"", &error);
    ASSERT_TRUE(process) << "error " << error;
    m_panel = *process;
    std::string why;
    const std::optional<machine::PaintedWindow> shown = machine::WaitUntilPainted(
        machine(), m_panel, [](const machine::Screenshot &) { return true; }, PanelShell::MainWindowClassName(),
        &why);
    ASSERT_TRUE(shown) << why;
    m_window = shown->window;
  }
  HWND MainWindow() const { return reinterpret_cast<HWND>(m_window.hwnd); }

  // The panel's dump as `name`.txt; nullopt when it did not answer.
  std::optional<ControlTree> Dump(const std::string &name) {
    const std::u16string windowsPath = u"C:\\Shots\\" + std::u16string(name.begin(), name.end()) + u".txt";
    if (!PanelTesting::RequestControlTreeDump(MainWindow(), windowsPath)) return std::nullopt;
    std::ifstream file(root() + "/drive_c/Shots/" + name + ".txt");
    std::stringstream text;
    text << file.rdbuf();
    return ControlTree::Parse(text.str());
  }

  // Until a dump passes `check`; the passing dump, kept with a screenshot of
  // the window as `name`.png and .txt, or nullopt (the last dump is kept).
  std::optional<ControlTree> WaitForTree(const std::string &name, const std::function<bool(const ControlTree &)> &check) {
    std::optional<ControlTree> tree;
    const bool passed = machine::WaitUntil([&] {
      tree = Dump(name);
      return tree && check(*tree);
    });
    if (const std::optional<machine::Screenshot> shot = machine().TakeScreenshot(m_window.hwnd))
      machine::WriteScreenshotPng(*shot, (m_shots / (name + ".png")).string());
    std::filesystem::copy_file(root() + "/drive_c/Shots/" + name + ".txt", m_shots / (name + ".txt"),
                               std::filesystem::copy_options::overwrite_existing);
    if (!passed) return std::nullopt;
    return tree;
  }

  bool BrokerStartedFromThePackageFolder() {
    for (const machine::ProcessInfo &process : machine().Processes())
      if (process.running && process.commandLine.find(u"C:\\Tavra\\Brokerd.exe") != std::u16string::npos) return true;
    return false;
  }

  // The panel on the device as SetUp leaves it, the values of the broker
  // shown (the rate `rate`, any rate for an empty one).
  std::optional<ControlTree> StartConnected(const std::string &name, const std::string &rate = "48000") {
    StartPanel();
    if (HasFatalFailure()) return std::nullopt;
    return WaitForTree(name, [&](const ControlTree &t) {
      return Text(t, "labelAttachedState") == "Hardware Connected" && Text(t, "labelFirmwareVersion") == "1.2.3" &&
             (rate.empty() || Text(t, "comboBoxSampleRate") == rate) && Text(t, "comboBoxClockSource") == "Internal";
    });
  }

  // The rate of that text chosen in the rate combo box with clicks through
  // the machine: a click opens the list, the pointer highlights the item, a
  // click on it chooses it. False (with a failure) when a step never shows.
  bool ChooseRateWithClicks(const ControlTree &start, const std::string &rate) {
    const ControlRecord *combo = start.Find("comboBoxSampleRate");
    EXPECT_TRUE(combo);
    if (!combo) return false;
    const std::string comboPath = combo->path;
    const auto [cx, cy] = start.CentreOnScreen(*combo);
    EXPECT_EQ(machine().MouseMove(cx, cy), 0u);
    EXPECT_EQ(machine().MouseButton(1, true, cx, cy), 0u);
    EXPECT_EQ(machine().MouseButton(1, false, cx, cy), 0u);
    // The open list's item of that text.
    std::optional<ControlRecord> item;
    const std::optional<ControlTree> open = WaitForTree("open", [&](const ControlTree &t) {
      for (const ControlRecord &c : t.controls)
        if (c.visible && c.text == rate && c.path.rfind(comboPath + "/", 0) == 0) item = c;
      return item.has_value();
    });
    EXPECT_TRUE(open) << "the list did not open";
    if (!open) return false;
    // Pointed at, the item is highlighted: the list follows the pointer.
    const auto [x, y] = open->CentreOnScreen(*item);
    EXPECT_EQ(machine().MouseMove(x, y), 0u);
    EXPECT_TRUE(WaitForTree("pointed", [&](const ControlTree &t) {
      const ControlRecord *now = t.Find(item->path);
      return now && now->lookName == "itemSelected";
    }));
    EXPECT_EQ(machine().MouseButton(1, true, x, y), 0u);
    EXPECT_EQ(machine().MouseButton(1, false, x, y), 0u);
    const bool chosen =
        WaitForTree("chosen", [&](const ControlTree &t) { return Text(t, "comboBoxSampleRate") == rate; }).has_value();
    EXPECT_TRUE(chosen) << rate << " was not chosen";
    return chosen;
  }

  static std::string Text(const ControlTree &tree, const std::string &name) {
    const ControlRecord *c = tree.Find(name);
    return c ? c->text : "<" + name + " missing>";
  }
  static bool Shown(const ControlTree &tree, const std::string &name) {
    const ControlRecord *c = tree.Find(name);
    return c && c->visible;
  }
  static bool Enabled(const ControlTree &tree, const std::string &name) {
    const ControlRecord *c = tree.Find(name);
    return c && c->enabled;
  }

  uint32_t m_panel = 0;
  machine::WindowEntry m_window{};
  std::filesystem::path m_shots;
};

}  // namespace PanelTesting
