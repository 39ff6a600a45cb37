// The skin the panel shows follows the user's language, whatever language
// its texts fall back to: Panel.exe (the tests' build, for its control-tree
// dump) on machines whose user locale is Japanese, German and US English.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "ControlFilterFixture.h"
#include "ControlTree.h"
#include "ShellNames.h"
#include "Support/BrokerFixture.h"
#include <machine/MachineConfig.h>
#include <machine/WindowedProgram.h>

namespace {

// Folder inside the machine that holds the panel and its libraries; kChoicePanel is the tree-dump
// build installed there under the name Panel.exe.
constexpr char16_t kChoicePanelFolder[] = u"C:\\Tavra";
constexpr char16_t kChoicePanel[] = u"C:\\Tavra\\Panel.exe";

// One case: the user locale the machine boots with, and the skin index and skin name the dump must
// then report.
struct SkinChoice {
  uint32_t userLocale;
  int skinIndex;
  const char *skinName;
};

class PanelSkinChoiceTest : public ControlFilterFixture,
                            public BrokerTesting::InstanceRegistry,
                            public testing::WithParamInterface<SkinChoice> {
 protected:
  // Each instance's machine boots with its case's user locale and is otherwise left at the default
  // configuration.
  std::optional<machine::MachineConfig> BootConfig() const override {
    machine::MachineConfig config;
    config.userLocale = GetParam().userLocale;
    return config;
  }

  // The fixture's set-up must succeed before anything is installed, so a fatal failure returns at
  // once; then the driver key, the four programs, and an instance record for the device
  // PlugAndFind(1) gives.
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    WriteDriverKey();
    const std::u16string folder = kChoicePanelFolder;
    InstallProgram("PanelWithTreeDump", kChoicePanel);
    InstallProgram("IniFileManager.dll", folder + u"\\IniFileManager.dll");
    InstallProgram("Parmlink.dll", folder + u"\\Parmlink.dll");
    InstallProgram("Brokerd", folder + u"\\Brokerd.exe");
    WriteInstance(true, true, PlugAndFind(1));
  }
};

TEST_P(PanelSkinChoiceTest, TheSkinFollowsTheUsersLanguage) {
  uint32_t error = 0;
  // The path is quoted as a command line; on failure, error carries the code shown in the message.
  const std::optional<uint32_t> process = machine().Run(u"\"" + std::u16string(kChoicePanel) + u"\"", &error);
  ASSERT_TRUE(process) << "error " << error;
  std::string why;
  const std::optional<machine::PaintedWindow> shown = machine::WaitUntilPainted(
      machine(), *process, [](const machine::Screenshot &) { return true; }, PanelShell::MainWindowClassName(), &why);
  ASSERT_TRUE(shown) << why;
  ASSERT_TRUE(PanelTesting::RequestControlTreeDump(reinterpret_cast<HWND>(shown->window.hwnd), u"C:\\skin.txt"));
  std::ifstream file(root() + "/drive_c/skin.txt");
  std::stringstream text;
  text << file.rdbuf();
  const std::optional<PanelTesting::ControlTree> tree = PanelTesting::ControlTree::Parse(text.str());
  // A parse failure prints the whole dump text.
  ASSERT_TRUE(tree) << text.str();
  EXPECT_EQ(tree->skinIndex, GetParam().skinIndex);
  EXPECT_EQ(tree->skinName, GetParam().skinName);
  EXPECT_EQ(tree->lcid, 9u);  // the texts are English for every locale
}

// The three locales, in the order the opening comment names them, each expect a different skin
// (index 0, 1, 2), while the test's lcid check stays 9 for all three.
INSTANTIATE_TEST_SUITE_P(Locales, PanelSkinChoiceTest,
                         testing::Values(SkinChoice{0x411, 0, "AsianSkin"}, SkinChoice{0x407, 1, "EuroSkin"},
                                         SkinChoice{0x409, 2, "Skin1"}));

}  // namespace
