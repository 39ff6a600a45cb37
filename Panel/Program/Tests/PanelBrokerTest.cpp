// The whole panel against the real broker: three processes in one machine.
// The tests' build of the panel program (PanelWithTreeDump, installed as
// Panel.exe) started with Machine::Run; Brokerd.exe, which the panel's client
// library starts from the folder the registry names; and as the broker's
// device the broker tests' control filter, the kernel module
// BrokerFilterDevice, behind the instance's LastPath. The test scripts the
// filter (RemoteFilter), plays the device monitor service
// (BrokerFixture::SetAttached) and another client of the broker
// (BrokerPipeClient), and sees the panel only from outside: screenshots,
// input through the machine and the control-tree dump, which it waits on.
// Each screenshot and its dump are kept under PanelBrokerTest.shots/ in the
// test's working folder.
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
#include "ShellNames.h"
#include "Support/FilterModuleFixture.h"

namespace {

using PanelTesting::ControlRecord;
using PanelTesting::ControlTree;

constexpr char16_t kPanel[] = u"C:\\Tavra\\Panel.exe";

class PanelBrokerTest : public BrokerTesting::FilterModuleFixture {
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
      s.clock.current = 0;
      s.clockLock = kClockLocked;
      s.streaming = 0;
    }));
    ASSERT_NO_FATAL_FAILURE(WriteInstalledProduct());
    WriteFilterInstance(true, true);
    ASSERT_EQ(machine::CommandOutput("mkdir -p '" + root() + "/drive_c/Shots'"), "");
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_shots = std::filesystem::path("PanelBrokerTest.shots") / info->name();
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

  uint32_t m_panel = 0;
  machine::WindowEntry m_window{};
  std::filesystem::path m_shots;
};

TEST_F(PanelBrokerTest, StartsOnTheBrokerItsLibraryStartedAndDumpsItsTree) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  EXPECT_TRUE(machine::WaitUntil([&] { return BrokerStartedFromThePackageFolder(); }));
  const std::optional<ControlTree> tree = WaitForTree("start", [](const ControlTree &t) { return t.Find("mainControl"); });
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->skinName, "Skin1");
  EXPECT_EQ(tree->lcid & 0x3FF, 0x09u) << "English";
  ASSERT_EQ(tree->windows.size(), 1u);
  // Inside the dialog frame and below the caption.
  EXPECT_EQ(tree->windows[0].left, m_window.left + 3);
  EXPECT_EQ(tree->windows[0].top, m_window.top + 26);
  const ControlRecord *main = tree->Find("mainControl");
  EXPECT_EQ(main->className, "LumoMini.MainControl");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->enabled);
  ASSERT_EQ(machine::ClickCloseBox(machine(), m_window), 0u);
  EXPECT_EQ(machine().WaitForExit(m_panel, machine::kWaitBound), 1u);
}

// Without the broker's program the client library starts nothing: the
// panel says so in its error box and exits.
TEST_F(PanelBrokerTest, WithoutTheBrokersProgramTheErrorBoxEndsThePanel) {
  ASSERT_EQ(machine::CommandOutput("rm '" + root() + "/drive_c/Tavra/Brokerd.exe'"), "");
  uint32_t error = 0;
  const std::optional<uint32_t> panel = machine().Run(u"\"" + std::u16string(kPanel) + u"\"", &error);
  ASSERT_TRUE(panel) << "error " << error;
  EXPECT_TRUE(machine().WaitForExit(*panel, machine::kWaitBound).has_value()) << "the panel did not exit";
  const std::vector<machine::MessageBoxRecord> boxes = machine().MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].processId, *panel);
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].text, u"This control panel must exit because the Brokerd process was not found. If this error "
                           u"persists, you may need to reinstall the driver package.");
  EXPECT_EQ(boxes[0].flags, 0x10u);
}

}  // namespace
