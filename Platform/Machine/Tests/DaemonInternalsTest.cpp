// The daemon's pure helpers: command-line program rule, exit-code mapping,
// handle values, names, drive paths, text conversion, the recorder's rings,
// the kernel's options from machine.json.
#include <gtest/gtest.h>

#include <csignal>

#include <machine/DrivePath.h>
#include <machine/Text.h>

#include "FlightRecorder.h"
#include "HandleTable.h"
#include "KernelOptions.h"
#include "ObjectManager.h"
#include "ProcessTable.h"

namespace machine {
namespace {

// A quoted program runs up to its closing quote. An unquoted one is taken only when the line has
// no space; a space, an unterminated quote or an empty line gives nullopt.
TEST(DaemonInternals, ProgramOfACommandLineIsNeverSearched) {
  struct Case {
    std::u16string line;
    std::optional<std::u16string> program;
  } cases[] = {
      {u"\"C:\\Program Files\\X\\prog.exe\" DeviceID=\"x\"", u"C:\\Program Files\\X\\prog.exe"},
      {u"\"C:\\a b\\p.exe\"", u"C:\\a b\\p.exe"},
      {u"C:\\tools\\p.exe", u"C:\\tools\\p.exe"},
      {u"C:\\Program Files\\X\\prog.exe", std::nullopt},
      {u"C:\\tools\\p.exe arg", std::nullopt},
      {u"\"C:\\unterminated.exe", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(ProgramOfCommandLine(c.line), c.program) << ToUtf8(c.line);
}

// An exit status sits in bits 8–15 (255<<8 gives 255). A bare signal number as status means the
// program was killed by that signal, and each signal maps to a fixed Windows code.
TEST(DaemonInternals, WaitStatusesMapToWindowsExitCodes) {
  struct Case {
    int status;
    uint32_t code;
  } cases[] = {
      {0 << 8, 0},           {255 << 8, 255}, {SIGSEGV, 0xC0000005u}, {SIGILL, 0xC000001Du},
      {SIGFPE, 0xC0000094u}, {SIGABRT, 3u},   {SIGKILL, 0xC000013Au},
  };
  for (const Case &c : cases) EXPECT_EQ(ExitCodeFromWaitStatus(c.status), c.code) << c.status;
}

// Handles start at 4 and step by 4. The freed 8 is reused before 16, and removing it a second time
// gives null.
TEST(DaemonInternals, HandleValuesAreLowestFreeMultiplesOfFour) {
  Object object;
  HandleTable table;
  EXPECT_EQ(table.Insert(&object, false), 4u);
  EXPECT_EQ(table.Insert(&object, false), 8u);
  EXPECT_EQ(table.Insert(&object, false), 12u);
  EXPECT_EQ(table.Remove(8), &object);
  EXPECT_EQ(table.Remove(8), nullptr);
  EXPECT_EQ(table.Insert(&object, false), 8u);

  // Handle 12 is taken with InsertAt, so later inserts fill 4 and 8, then skip to 16.
  HandleTable inherited;
  inherited.InsertAt(12, {&object, true, 0x00100000});
  EXPECT_EQ(inherited.FindEntry(12)->access, 0x00100000u) << "an inherited handle keeps its access";
  EXPECT_EQ(inherited.Insert(&object, false), 4u);
  EXPECT_EQ(inherited.Insert(&object, false), 8u);
  EXPECT_EQ(inherited.Insert(&object, false), 16u);
}

// The "Local\" prefix is dropped, so "Local\a" and "a" name the same object. "Global\" is kept.
TEST(DaemonInternals, LocalPrefixNamesTheSessionNamespace) {
  EXPECT_EQ(CanonicalName(u"Local\\a"), u"a");
  EXPECT_EQ(CanonicalName(u"a"), u"a");
  EXPECT_EQ(CanonicalName(u"Global\\a"), u"Global\\a");
}

// "C:a.exe" maps to the drive root, another drive letter gives "", and ".." at the root is
// dropped, so no path leaves drive_c.
TEST(DaemonInternals, DrivePathsStayUnderDriveC) {
  struct Case {
    std::u16string windows;
    std::string host;
  } cases[] = {
      {u"C:\\Program Files\\X\\p.exe", "/r/drive_c/Program Files/X/p.exe"},
      {u"c:\\a.exe", "/r/drive_c/a.exe"},
      {u"D:\\a.exe", ""},
      {u"C:a.exe", "/r/drive_c/a.exe"},
      {u"C:\\..\\etc\\passwd", "/r/drive_c/etc/passwd"},
  };
  for (const Case &c : cases) EXPECT_EQ(HostPathOf("/r", c.windows), c.host) << ToUtf8(c.windows);
}

TEST(DaemonInternals, TextRoundTripsAndReplacesBrokenSequences) {
  const std::u16string samples[] = {u"", u"plain", u"\u00fc\u20ac", u"\U0001F3B8 guitar"};
  for (const std::u16string &text : samples) EXPECT_EQ(ToUtf16(ToUtf8(text)), text);
  // A truncated lead byte (0xC3) becomes U+FFFD.
  EXPECT_EQ(ToUtf16("a\xC3"), u"a\uFFFD");
  // A lone high surrogate becomes U+FFFD, whose UTF-8 is EF BF BD.
  EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

// kEntriesPerRing+10 records push out the oldest ten (0–9). The ";" keeps "launch 9" from matching
// inside "launch 90".
TEST(DaemonInternals, RecorderRingsKeepTheLatestEntries) {
  FlightRecorder recorder(0);
  for (size_t i = 0; i < FlightRecorder::kEntriesPerRing + 10; ++i)
    recorder.Record(Ring::Launches, "launch " + std::to_string(i) + ";");
  std::string dump = recorder.Dump();
  EXPECT_EQ(dump.find("launch 9;"), std::string::npos);
  EXPECT_NE(dump.find("launch 10;"), std::string::npos);
  EXPECT_NE(dump.find("launch " + std::to_string(FlightRecorder::kEntriesPerRing + 9) + ";"), std::string::npos);
}

// The WDM version a driver sees (IoIsWdmVersionAvailable) follows the
// machine's Windows version, and the kernel's clock its "kernel" key.
TEST(DaemonInternals, TheKernelTakesItsWdmVersionAndClockFromTheMachine) {
  // Versions 5.0–5.2 give WDM 1.0x10–1.0x30, 6.x gives 6.minor, and 10.0 stays at 6.3. With
  // kernelStepped unset, the clock is always real time.
  struct Case {
    uint32_t major, minor;
    UCHAR wdmMajor, wdmMinor;
  } cases[] = {
      {5, 0, 1, 0x10}, {5, 1, 1, 0x20}, {5, 2, 1, 0x30}, {6, 0, 6, 0}, {6, 1, 6, 1}, {6, 3, 6, 3}, {10, 0, 6, 3},
  };
  for (const Case &c : cases) {
    MachineConfig config;
    config.osMajor = c.major;
    config.osMinor = c.minor;
    Kernel::HostOptions options = KernelOptionsFor(config);
    EXPECT_EQ(options.wdmMajor, c.wdmMajor) << c.major << "." << c.minor;
    EXPECT_EQ(options.wdmMinor, c.wdmMinor) << c.major << "." << c.minor;
    EXPECT_EQ(options.clock, Kernel::ClockMode::RealTime);
  }
  // Only kernelStepped is set here, so the stepped clock comes from that key alone.
  MachineConfig stepped;
  stepped.kernelStepped = true;
  EXPECT_EQ(KernelOptionsFor(stepped).clock, Kernel::ClockMode::Stepped);
}

}  // namespace
}  // namespace machine
