// The panel's command-line switches, its skin by locale and its cursors.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CommandLineSwitches.h"
#include "PanelCursors.h"
#include "SkinChoice.h"
#include "VersionTranslation.h"

namespace PanelShell {
namespace {

// Switches come out lower-cased without their dash or slash; a word without one is no switch, and
// HasSwitch needs the whole name, so renderer_gdix does not count.
TEST(PanelShellTest, SwitchesStartAtADashOrSlashAndEndAtTheNextOrASpace) {
  struct Case {
    const char *line;
    std::vector<std::string> switches;
    bool rendererGdi;
  } cases[] = {
      {"Panel.exe /renderer_gdi", {"renderer_gdi"}, true},
      {"Panel.exe -RENDERER_GDI", {"renderer_gdi"}, true},
      {"Panel.exe -renderer_gdi/x -y z", {"renderer_gdi", "x", "y"}, true},
      {"Panel.exe -renderer_gdix", {"renderer_gdix"}, false},
      {"Panel.exe renderer_gdi", {}, false},
      {"C:/Tavra/Panel.exe", {"tavra", "panel.exe"}, false},
  };
  // The path with forward slashes shows that each slash starts a switch, even inside the program's
  // path.
  for (const Case &c : cases) {
    EXPECT_EQ(SplitSwitches(c.line), c.switches) << c.line;
    EXPECT_EQ(HasSwitch(c.line, "renderer_gdi"), c.rendererGdi) << c.line;
  }
}

// After the switch come a port and an optional host, each following a colon; an accepted port sets
// the target with the host upper-cased, port 7 is refused with or without a host, and the bare
// switch opens the console.
TEST(PanelShellTest, TheDebugSwitchOpensTheConsoleOrSetsTheLogTarget) {
  struct Case {
    const char *line;
    bool openConsole;
    bool setTarget;
    LONG port;
    const char *host;
  } cases[] = {
      {"Panel.exe -debug_console:5000:127.0.0.1", false, true, 5000, "127.0.0.1"},
      {"Panel.exe -debug_console:5000:logger -x", false, true, 5000, "LOGGER"},
      {"Panel.exe -DEBUG_CONSOLE:5000", false, true, 5000, ""},
      {"Panel.exe -DEBUG_CONSOLE:7", false, false, 0, ""},
      {"Panel.exe -DEBUG_CONSOLE:7:host", false, false, 0, ""},
      {"Panel.exe -DEBUG_CONSOLE", true, false, 0, ""},
      {"Panel.exe -debug_console -x", true, false, 0, ""},
      {"Panel.exe", false, false, 0, ""},
  };
  for (const Case &c : cases) {
    const DebugConsoleSwitch request = ParseDebugConsoleSwitch(c.line);
    EXPECT_EQ(request.openConsole, c.openConsole) << c.line;
    EXPECT_EQ(request.setTarget, c.setTarget) << c.line;
    // A refused request or a missing switch leaves port 0 and an empty host.
    EXPECT_EQ(request.port, c.port) << c.line;
    EXPECT_EQ(request.host, c.host) << c.line;
  }
}

// Covers each branch: the three Chinese ids by full value, Chinese 2052, Japanese 1041 and Korean
// 1042 by low byte, German, Spanish and French variants by low byte, and English, Dutch and 0
// falling to the default.
TEST(PanelShellTest, TheSkinFollowsTheLocalesLanguage) {
  struct Case {
    LANGID locale;
    LONG skin;
  } cases[] = {
      {1041, 0}, {1028, 0}, {3076, 0}, {5124, 0}, {2052, 0}, {1042, 0},
      {2055, 1}, {1031, 1}, {3082, 1}, {1036, 1},
      {1033, 2}, {1043, 2}, {2057, 2}, {0, 2},
  };
  for (const Case &c : cases) EXPECT_EQ(SkinIndexForLocale(c.locale), c.skin) << c.locale;
}

// With a null module, the magnifier and horizontal split names give null, an unknown name gives
// the arrow, and the arrow, wait and hand names give system cursors; predefined system cursors
// come back as shared handles, so handles can be compared.
TEST(PanelShellTest, CursorNamesMapToTheProgramsTheSystemsOrNone) {
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadPanelCursor(nullptr, u"UI_CURSOR_MAG"), nullptr);
  EXPECT_EQ(LoadPanelCursor(nullptr, u"UI_CURSOR_SPLIT_H"), nullptr);
  EXPECT_EQ(LoadPanelCursor(nullptr, u"UI_CURSOR_NOT_A_CURSOR"), arrow);
  EXPECT_EQ(LoadPanelCursor(nullptr, u"UI_CURSOR_ARROW"), arrow);
  EXPECT_EQ(LoadPanelCursor(nullptr, u"UI_CURSOR_WAIT"), LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(LoadPanelCursor(nullptr, u"UI_CURSOR_HAND"), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_NE(LoadPanelCursor(nullptr, u"UI_CURSOR_HAND"), arrow);
}

// swissFrench puts a Swiss German entry first, so a French user skips it and gets index 1, the
// first French entry, not the later 0x040C one.
TEST(PanelShellTest, TheVersionStringsComeFromTheUsersTheSystemsOrTheEnglishTranslation) {
  const LangCodePage germanEnglish[] = {{0x0407, 1252}, {0x0409, 1200}};
  const LangCodePage swissFrench[] = {{0x0807, 1252}, {0x100C, 1252}, {0x040C, 1200}};
  const LangCodePage japanese[] = {{0x0411, 932}};
  struct Case {
    std::span<const LangCodePage> list;
    LANGID user;
    LANGID system;
    std::optional<size_t> chosen;
  } cases[] = {
      {germanEnglish, 0x040C, 0x040C, 1},  // French system: English
      {germanEnglish, 0x0C07, 0x0409, 0},  // Austrian user: the first German
      {germanEnglish, 0x0411, 0x0407, 0},  // the system's language
      {swissFrench, 0x080C, 0x0409, 1},    // the first French entry
      {japanese, 0x0409, 0x0409, 0},       // no match, no English: the first
      {{}, 0x0409, 0x0409, std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(ChooseTranslation(c.list, c.user, c.system), c.chosen) << c.user;
  // Language and code page become four upper-case hex digits each, e.g. {0x0409, 0x04B0} gives
  // 040904B0; 0007 shows that leading zeros are kept.
  EXPECT_EQ(StringSubBlock({0x0409, 0x04B0}, u"CompanyName"), u"\\StringFileInfo\\040904B0\\CompanyName");
  EXPECT_EQ(StringSubBlock({0x0007, 0xFDE9}, u"ProductVersion"), u"\\StringFileInfo\\0007FDE9\\ProductVersion");
}

}  // namespace
}  // namespace PanelShell
