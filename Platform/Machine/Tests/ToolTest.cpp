// emhost against a machine it boots: run a program, list, dump, stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <machine/Machine.h>
#include <machine/MachineTest.h>
#include <machine/Messages.h>
#include <machine/Text.h>
#include <machine/TrustStore.h>
#include <win32/machine.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <fstream>
#include <sstream>

#include <stdlib.h>
#include <sys/wait.h>

#include "machine/TempFolder.h"

namespace {

std::string Emhost(const std::string &arguments) {
  return machine::CommandOutput(std::string(TAVRA_EMHOST_PATH) + " " + arguments);
}

// emhost's output (stdout and stderr) and exit code.
std::pair<std::string, int> EmhostWithCode(const std::string &arguments) {
  FILE *pipe = popen((std::string(TAVRA_EMHOST_PATH) + " " + arguments + " 2>&1").c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A machine booted by emhost, with the probe program installed.
class MachineTool : public testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = machine::MakeTempFolder("tvt-");
    ASSERT_FALSE(folder.empty());
    folder_ = folder;
    root_ = "--root " + folder_;
    ASSERT_EQ(Emhost(root_ + " boot"), "");
    std::filesystem::create_directories(folder_ + "/drive_c/Tools");
    std::filesystem::copy_file(machine::ProgramFolder() + "/MachineProbe", folder_ + "/drive_c/Tools/probe.exe");
  }
  void TearDown() override {
    Emhost(root_ + " stop");
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::string root_;  // the option that names it to emhost
};

TEST_F(MachineTool, BootsRunsListsDumpsAndStops) {
  std::string run = Emhost(root_ + " run '\"C:\\Tools\\probe.exe\" exit -1'");
  EXPECT_NE(run.find("exited with 0xFFFFFFFF"), std::string::npos) << run;
  EXPECT_NE(Emhost(root_ + " run 'C:\\Tools\\probe.exe' exit 300").find("exited with 0x0000012C"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " run 'C:\\Program Files\\x.exe'").find("error 87"), std::string::npos);
  std::string processes = Emhost(root_ + " ps");
  EXPECT_NE(processes.find("ended   0xFFFFFFFF"), std::string::npos) << processes;
  EXPECT_NE(processes.find("\"C:\\Tools\\probe.exe\" exit -1"), std::string::npos) << processes;
  std::string recorder = Emhost(root_ + " recorder");
  EXPECT_NE(recorder.find("== launches"), std::string::npos) << recorder;
  EXPECT_NE(recorder.find("refused"), std::string::npos) << recorder;
  EXPECT_EQ(Emhost(root_ + " stop"), "");
  EXPECT_NE(Emhost(root_ + " ps").find("no machine is running"), std::string::npos);
}

// A command line that does not fit names what is wrong, prints the usage
// and exits 2, and does nothing: no value is cut to fit its field.
TEST_F(MachineTool, RefusesCommandLinesThatDoNotFitWithTheUsage) {
  const struct {
    const char *arguments, *error;
  } cases[] = {
      {"plug 1 --configurations 300", "--configurations 300: not a whole number in 1..4"},
      {"plug 1 --rate 96k", "--rate 96k: not a whole number in 1..4294967295"},
      {"plug 1 --rate 4294967296", "--rate 4294967296: not a whole number in"},
      {"plug 1 --bcd 12345", "--bcd 12345: not a whole number in 0..FFFF"},
      {"plug 1 --defect -1", "--defect -1: not a whole number in 0..4"},
      {"plug 1 --defect", "--defect needs a value"},
      {"plug 1 --bound-to usb", "--bound-to usb: not one of package|usbaudio|composite"},
      {"plug 1 --sparkle", "plug: unknown option --sparkle"},
      {"plug 128", "not a USB port (1..127): 128"},
      {"plug 1x", "not a USB port (1..127): 1x"},
      {"plug", "plug: too few arguments"},
      {"unplug 1 2", "unplug: too many arguments"},
      {"ps all", "ps: too many arguments"},
      {"step 5ms", "not a step in milliseconds"},
      {"run --user root 'C:\\Tools\\probe.exe'", "--user root: not one of interactive|"},
      {"run --user", "--user needs a value"},
      {"session logon 4294967296", "not a session number: 4294967296"},
      {"click 1 4294967296", "usage: emhost [--root DIR] click <x> <y>"},
      {"tavra 1 drift 2147483648", "usage: emhost [--root DIR] tavra <port>"},
      {"tavra 1 lag 4294967296", "usage: emhost [--root DIR] tavra <port>"},
      {"frobnicate", "unknown command frobnicate"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto [output, code] = EmhostWithCode(root_ + " " + c.arguments);
    EXPECT_EQ(code, 2) << output;
    EXPECT_NE(output.find(c.error), std::string::npos) << output;
    EXPECT_NE(output.find("usage: emhost [--root DIR] "), std::string::npos) << output;
  }
  EXPECT_EQ(Emhost(root_ + " kernel").rfind("tavras 0,", 0), 0u);
  EXPECT_NE(Emhost(root_ + " run --user system 'C:\\Tools\\probe.exe' exit 7").find("exited with 0x00000007"),
            std::string::npos);
  // The usage comes from the same table the parser reads.
  const std::string usage = EmhostWithCode(root_ + " plug 0").first;
  EXPECT_NE(usage.find("usage: emhost [--root DIR] plug <port> [options]\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("    --configurations 1..4 "), std::string::npos) << usage;
  EXPECT_NE(usage.find("    --bound-to package|usbaudio|composite "), std::string::npos) << usage;
  const std::string all = EmhostWithCode(root_ + " frobnicate").first;
  for (const char *command : {" boot\n", " ps\n", " tavra <port> ", " service create ", " display [null"})
    EXPECT_NE(all.find(std::string("emhost [--root DIR]") + command), std::string::npos) << command << all;
}

// More processes than one reply of the daemon holds: every one is listed,
// in pid order.
TEST_F(MachineTool, ListsEveryProcessPastOneMessage) {
  constexpr int kOneMessage = (machine::kMaxMessage - sizeof(machine::ListReply)) / sizeof(machine::ProcessEntry);
  constexpr int kPrograms = kOneMessage + 10, kAtOnce = 61;
  std::unique_ptr<machine::Machine> target = machine::Machine::Connect(folder_);
  ASSERT_TRUE(target);
  for (int first = 0; first < kPrograms; first += kAtOnce) {
    std::vector<uint32_t> started;
    for (int i = first; i < std::min(first + kAtOnce, kPrograms); ++i) {
      const std::optional<uint32_t> pid = target->Run(u"\"C:\\Tools\\probe.exe\" exit " + machine::ToUtf16(std::to_string(i)));
      ASSERT_TRUE(pid) << i;
      started.push_back(*pid);
    }
    for (uint32_t pid : started) ASSERT_TRUE(target->WaitForExit(pid, std::chrono::seconds(30)));
  }
  const std::string listing = Emhost(root_ + " ps");
  std::istringstream lines(listing);
  std::string line;
  uint32_t last = 0;
  size_t listed = 0;
  std::vector<bool> seen(kPrograms);
  while (std::getline(lines, line)) {
    const uint32_t pid = static_cast<uint32_t>(std::stoul(line));
    EXPECT_GT(pid, last) << line;
    last = pid;
    ++listed;
    const size_t exit = line.find("\" exit ");
    if (exit != std::string::npos) seen.at(std::stoul(line.substr(exit + 7))) = true;
  }
  EXPECT_GE(listed, static_cast<size_t>(kPrograms));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << listing;
}

// A program that never runs a dispatcher: its service starts, and stops
// with its process.
TEST_F(MachineTool, CreatesStartsQueriesAndListsServices) {
  EXPECT_EQ(Emhost(root_ + " service create Probe '\"C:\\Tools\\probe.exe\" exit 0' 3"), "");
  EXPECT_NE(Emhost(root_ + " service create Probe 'C:\\Tools\\probe.exe'").find("error 1073"), std::string::npos);
  EXPECT_EQ(Emhost(root_ + " service start Probe"), "");
  EXPECT_TRUE(machine::WaitUntil(
      [&] { return Emhost(root_ + " service query Probe").find("Probe stopped accepts 0x0 exit 1067") == 0; }));
  EXPECT_NE(Emhost(root_ + " services").find("start 3 Probe stopped"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " service stop Probe").find("error 1062"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " service query Other").find("error 1060"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " service pause Probe").find("usage"), std::string::npos);
  EXPECT_EQ(Emhost(root_ + " events"), "");
}

// The trust store: entries added by a program's path, a catalog installed
// from the host (a bad one refused with its line), and the listing.
TEST_F(MachineTool, ListsAndFillsTheTrustStore) {
  EXPECT_EQ(Emhost(root_ + " trust list"), "");
  EXPECT_EQ(Emhost(root_ + " trust add 'C:\\Tools\\probe.exe'"), "");
  EXPECT_NE(Emhost(root_ + " trust add 'C:\\Tools\\none.exe' 2>&1").find("cannot read C:\\Tools\\none.exe"),
            std::string::npos);
  const std::string catalog = folder_ + "/package.cat";
  std::ofstream(catalog) << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty.exe\n";
  EXPECT_EQ(Emhost(root_ + " trust install " + catalog), "");
  std::ofstream(catalog, std::ios::app) << "not an entry\n";
  EXPECT_NE(Emhost(root_ + " trust install " + catalog + " 2>&1").find("package.cat: line 2"), std::string::npos);
  const std::string listed = Emhost(root_ + " trust list");
  EXPECT_NE(listed.find("  probe.exe\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty.exe\n"),
            std::string::npos)
      << listed;
  EXPECT_NE(Emhost(root_ + " trust remove x 2>&1").find("usage"), std::string::npos);
}

// The display programs draw with is machine.json's, changed by the tool and
// read back; a form it does not know changes nothing.
TEST_F(MachineTool, ChoosesTheDisplayDriver) {
  EXPECT_EQ(Emhost(root_ + " display"), "null\n");
  EXPECT_EQ(Emhost(root_ + " display x11 :93"), "");
  EXPECT_EQ(Emhost(root_ + " display"), "x11 :93\n");
  EXPECT_NE(Emhost(root_ + " display x11 93 2>&1").find("usage"), std::string::npos);
  EXPECT_EQ(Emhost(root_ + " display"), "x11 :93\n");
  EXPECT_EQ(Emhost(root_ + " display null"), "");
  EXPECT_EQ(Emhost(root_ + " display"), "null\n");
}

// The package's signing tool: its catalog lists each program's digest under
// its installed name, installs into a machine and trusts exactly those
// files; an unreadable file or a bad name fails and writes nothing.
TEST_F(MachineTool, ThePackageCatalogListsTheDigestsOfItsPrograms) {
  const std::string tool = machine::ProgramFolder() + "/PackageCatalog";
  const std::string catalog = folder_ + "/Tavra.cat", probe = machine::ProgramFolder() + "/MachineProbe";
  EXPECT_EQ(machine::CommandOutput(tool + " " + catalog + " " + probe + "=probe.exe"), "");
  std::stringstream text;
  text << std::ifstream(catalog).rdbuf();
  machine::TrustCatalog parsed = machine::ParseTrustCatalog(text.str());
  EXPECT_EQ(parsed.badLine, 0u);
  ASSERT_EQ(parsed.entries.size(), 1u);
  EXPECT_EQ(parsed.entries[0], (machine::TrustEntry{*machine::DigestOfFile(probe), "probe.exe"}));
  EXPECT_EQ(Emhost(root_ + " trust install " + catalog), "");
  EXPECT_EQ(Emhost(root_ + " trust list"), machine::FormatTrustEntry(parsed.entries[0]));

  struct Case {
    const char *what;
    std::string argument;
    const char *error;
  } cases[] = {
      {"unreadable file", folder_ + "/none=none.exe", "cannot read"},
      {"no name", probe + "=", "no usable installed name"},
      {"a name with a blank", probe + "='a b.exe'", "no usable installed name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refused = folder_ + "/refused.cat";
    EXPECT_NE(machine::CommandOutput(tool + " " + refused + " " + c.argument + " 2>&1").find(c.error),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(refused));
  }
}

// Sessions: none at boot, a logon with its logon process, none again.
TEST_F(MachineTool, ShowsAndMovesTheConsoleSession) {
  EXPECT_EQ(Emhost(root_ + " session"), "console session: none\n");
  const std::string logon = Emhost(root_ + " session logon 1");
  EXPECT_EQ(logon.rfind("console session 1, logon process ", 0), 0u) << logon;
  EXPECT_NE(logon.find("\nsession change 5 of session 1 sent to 0 services\n"), std::string::npos) << logon;
  EXPECT_EQ(Emhost(root_ + " session change 2 1"), "session change 2 of session 1 sent to 0 services\n");
  EXPECT_NE(Emhost(root_ + " session change 2").find("usage"), std::string::npos);
  EXPECT_EQ(Emhost(root_ + " session"), "console session: 1\n");
  EXPECT_NE(Emhost(root_ + " session processes").find("       1 "), std::string::npos);
  EXPECT_NE(Emhost(root_ + " session processes").find(" SYSTEM          winlogon.exe\n"), std::string::npos)
      << Emhost(root_ + " session processes");
  EXPECT_EQ(Emhost(root_ + " session none"), "");
  EXPECT_EQ(Emhost(root_ + " session"), "console session: none\n");
  EXPECT_NE(Emhost(root_ + " session logon x").find("usage"), std::string::npos);
}

// Every type of object has its name in the listing, and a run whose
// machine dies under it is an error rather than an exit code.
TEST_F(MachineTool, NamesEveryObjectTypeAndFailsARunWhoseMachineDies) {
  ASSERT_TRUE(TavraAttachMachine(folder_.c_str()));
  HANDLE pipe = CreateNamedPipeW(u"\\\\.\\pipe\\ToolTest", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  std::string objects = Emhost(root_ + " objects");
  for (const char *type : {" event ", " mutex ", " process ", " pipe "})
    EXPECT_NE(objects.find(type), std::string::npos) << type << " in\n" << objects;
  EXPECT_EQ(objects.find(" none "), std::string::npos) << objects;
  for (HANDLE handle : {pipe, event, mutex}) CloseHandle(handle);
  TavraDetachMachine();

  FILE *run =
      popen((std::string(TAVRA_EMHOST_PATH) + " " + root_ + " run 'C:\\Tools\\probe.exe' churn 1 2>&1").c_str(), "r");
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(machine::WaitUntil([&] { return Emhost(root_ + " ps").find("churn 1") != std::string::npos; }));
  std::ifstream pidFile(folder_ + "/Machine/emhostd.pid");
  pid_t daemon = 0;
  ASSERT_TRUE(pidFile >> daemon);
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, run)) output += buffer;
  int status = pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << output;
  EXPECT_NE(output.find("stopped before"), std::string::npos) << output;
  EXPECT_EQ(output.find("exited with"), std::string::npos) << output;
}

// Keys and text typed through emhost reach the foreground window as a
// keyboard's: a chord with Shift, a plain key, characters beyond ASCII,
// and Enter, which ends the probe with the fold of the characters it got.
TEST_F(MachineTool, TypesKeysAndTextToTheForegroundWindow) {
  std::filesystem::copy_file(machine::ProgramFolder() + "/PaintProbe", folder_ + "/drive_c/Tools/paint.exe");
  FILE *run = popen((std::string(TAVRA_EMHOST_PATH) + " " + root_ + " run 'C:\\Tools\\paint.exe' 30 40 2050a0 2>&1").c_str(),
                    "r");
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(machine::WaitUntil(
      [&] { return Emhost(root_ + " windows").find("visible foreground  PaintProbe") != std::string::npos; }));
  EXPECT_EQ(Emhost(root_ + " key shift+h i"), "");
  EXPECT_EQ(Emhost(root_ + " text '\xC3\xA9 ok'"), "");  // "é ok"
  EXPECT_NE(Emhost(root_ + " key shift+nokey 2>&1").find("no key is named shift+nokey"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " key 2>&1").find("usage"), std::string::npos);
  EXPECT_EQ(Emhost(root_ + " key Enter"), "");
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, run)) output += buffer;
  pclose(run);
  uint32_t fold = 0;
  for (char16_t c : std::u16string(u"Hi\u00E9 ok")) fold = (fold * 31 + c) & 0x7FFFFFFF;
  char expected[32];
  std::snprintf(expected, sizeof expected, "exited with 0x%08X", fold);
  EXPECT_NE(output.find(expected), std::string::npos) << output << " (" << expected << ")";
}

// A program's window in the listing, PNG files of it, of a part of it and
// of the desktop, and the wait until it shows a part.
TEST_F(MachineTool, ListsWindowsAndWritesScreenshotsOfAWindowAndOfTheDesktop) {
  std::filesystem::copy_file(machine::ProgramFolder() + "/PaintProbe", folder_ + "/drive_c/Tools/paint.exe");
  FILE *run = popen((std::string(TAVRA_EMHOST_PATH) + " " + root_ + " run 'C:\\Tools\\paint.exe' 30 40 2050a0 2>&1").c_str(),
                    "r");
  ASSERT_NE(run, nullptr);
  std::string hwnd, listing;
  ASSERT_TRUE(machine::WaitUntil([&] {
    listing = Emhost(root_ + " windows");
    std::istringstream(listing) >> hwnd;
    // The window is listed from its creation; the program shows it next,
    // and its activation makes it the foreground window after that.
    return listing.find("30,40") != std::string::npos &&
           listing.find(" 200 x 150  visible foreground  PaintProbe  \"Paint probe\"") != std::string::npos;
  })) << listing;
  constexpr uint32_t kBackground = 0x2050A0, kMarker = 0x10E070;  // PaintProbe's marker is at (20,30) of its window
  std::string windowFile = folder_ + "/window.png", desktopFile = folder_ + "/desktop.png";
  std::optional<machine::Screenshot> window;
  ASSERT_TRUE(machine::WaitUntil([&] {
    if (Emhost(root_ + " screenshot " + hwnd + " " + windowFile) != "") return false;
    window = machine::ReadScreenshotPng(windowFile);
    return window && window->width == 200 && window->height == 150 && window->At(20, 30) == kMarker;
  }));
  EXPECT_EQ(window->At(0, 0), kBackground);
  ASSERT_EQ(Emhost(root_ + " screenshot " + desktopFile), "");
  std::optional<machine::Screenshot> desktop = machine::ReadScreenshotPng(desktopFile);
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->At(30 + 20, 40 + 30), kMarker);
  EXPECT_EQ(desktop->At(30, 40), kBackground);
  EXPECT_EQ(desktop->At(29, 40), 0u);
  EXPECT_NE(Emhost(root_ + " screenshot 0x1 " + windowFile).find("error 1400"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " screenshot window " + windowFile).find("usage"), std::string::npos);

  // A part of the window: the marker's corner with the background beside
  // it; one reaching past the window is refused.
  const std::string partFile = folder_ + "/part.png";
  ASSERT_EQ(Emhost(root_ + " screenshot " + hwnd + " " + partFile + " 10 25 20 10"), "");
  std::optional<machine::Screenshot> part = machine::ReadScreenshotPng(partFile);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 20u);
  EXPECT_EQ(part->height, 10u);
  EXPECT_EQ(part->At(9, 4), kBackground);
  EXPECT_EQ(part->At(10, 5), kMarker);
  EXPECT_NE(Emhost(root_ + " screenshot " + hwnd + " " + partFile + " 190 0 20 10").find("not inside"),
            std::string::npos);
  // "shows" finds the part where it was taken and not elsewhere (the
  // marker's other corner is background beside marker the other way round).
  EXPECT_EQ(Emhost(root_ + " shows " + hwnd + " 10 25 " + partFile + " 1"), "");
  EXPECT_NE(Emhost(root_ + " shows " + hwnd + " 60 75 " + partFile + " 1").find("did not show"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " shows " + hwnd + " 190 0 " + partFile + " 1").find("does not fit"), std::string::npos);
  EXPECT_NE(Emhost(root_ + " shows " + hwnd + " 10 25").find("usage"), std::string::npos);

  // A click on the window (emhost click) ends the program.
  EXPECT_NE(Emhost(root_ + " click 40 x").find("usage"), std::string::npos);
  EXPECT_EQ(Emhost(root_ + " click 40 50"), "");
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, run)) output += buffer;
  pclose(run);
  EXPECT_NE(output.find("exited with 0x00000000"), std::string::npos) << output;
}

}  // namespace
