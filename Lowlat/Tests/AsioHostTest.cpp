// The ASIO host tool against the real driver modules inside the machine:
// each bitness lists the drivers of its view and creates them through
// CoCreateInstance, a script runs, and a module of the other bitness does
// not load.
#include <windows.h>

#include <machine/MachineTest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Layout/ApplyPackageRegistration.h"
#include "SystemServices/RegistryLayout.h"

namespace {

// The 32-bit modules sit in this folder and the 64-bit ones in its x64 subfolder, as SetUp
// installs them.
const std::u16string kFolder = u"C:\\Program Files\\Tavra";
const std::u16string kHost = u"\"C:\\Tools\\AsioHost.exe\"";
const std::u16string kHost64 = u"\"C:\\Tools\\AsioHost64.exe\"";

class AsioHostTest : public machine::MachineTest {
 protected:
  // Both bitnesses of each module and both host tools are installed before the package
  // registration, which then finds them in place.
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Lowlat.dll", kFolder + u"\\Lowlat.dll");
    InstallProgram("x64/Lowlat.dll", kFolder + u"\\x64\\Lowlat.dll");
    InstallProgram("Hostlat.dll", kFolder + u"\\Hostlat.dll");
    InstallProgram("Parmlink.dll", kFolder + u"\\Parmlink.dll");
    InstallProgram("x64/Parmlink.dll", kFolder + u"\\x64\\Parmlink.dll");
    InstallProgram("AsioHost", u"C:\\Tools\\AsioHost.exe");
    InstallProgram("AsioHost64", u"C:\\Tools\\AsioHost64.exe");
    std::string failure;
    // The registration's failure text is streamed into the assertion, so a failed SetUp shows why.
    ASSERT_TRUE(Setupor::ApplyPackageRegistration(kFolder, failure)) << failure;
  }

  // Runs a host with its arguments and keeps what it printed (its log).
  uint32_t Run(const std::u16string &host, const std::u16string &arguments = {}) {
    // The log switch comes before the caller's arguments, so each run writes to the same host.log,
    // read back through the machine's drive_c folder under root().
    const uint32_t code = RunToExit(host + u" /log C:\\Tools\\host.log" + arguments);
    std::ostringstream text;
    text << std::ifstream(root() + "/drive_c/Tools/host.log").rdbuf();
    // Each run replaces what the previous run printed, so Printed only ever sees the latest log.
    printed = text.str();
    return code;
  }
  // A substring match, so an expectation may cover any contiguous part of the log.
  bool Printed(const std::string &expected) const { return printed.find(expected) != std::string::npos; }

  std::string printed;
};

TEST_F(AsioHostTest, EachBitnessCreatesTheDriversOfItsView) {
  // The 32-bit view lists two drivers and the 64-bit view one, so the counts in the log differ
  // between the two hosts.
  EXPECT_EQ(Run(kHost), 0u);
  EXPECT_TRUE(Printed("ASIO drivers of the 32-bit view: 2\nTavra (Tavra ASIO driver)\n"));
  EXPECT_TRUE(
      Printed("Tavra Workstation (Tavra ASIO driver for workstation hosts)\n"
              "  CoCreateInstance({BAB6B731-DE16-4BE5-B52E-B6FF9A3405BF}) -> 0x00000000\n"
              "  init -> ASIOFalse\n"
              "  getErrorMessage -> \"No hardware found or already in use!\"\n"
              "  getDriverName -> \"Tavra ASIO\"\n"
              "  Release -> 0\n"));
  EXPECT_EQ(Run(kHost64), 0u);
  EXPECT_TRUE(
      Printed("ASIO drivers of the 64-bit view: 1\nTavra (Tavra ASIO driver)\n"
              "  CoCreateInstance({17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}) -> 0x00000000\n"
              "  init -> ASIOFalse\n"));
}

TEST_F(AsioHostTest, RunsAScriptOfCalls) {
  // Calls that take parameters are quoted, so each one reaches the host as a single argument.
  EXPECT_EQ(Run(kHost64, u" tavra getErrorMessage init \"canSampleRate 48000\" \"createBuffers 1 1 256\" callbacks"),
            0u);
  EXPECT_TRUE(
      Printed("  getErrorMessage -> \"\"\n  init -> ASIOFalse\n  canSampleRate 48000 -> ASE_NoClock\n"
              "  createBuffers 1 1 256 -> ASE_HWMalfunction\n  callbacks -> 0 recorded\n"));
  // The script mixes CRLF and LF line ends and holds an empty line; the expected log shows only
  // the three calls, so the empty line produces no call.
  std::ofstream(root() + "/drive_c/Tools/script.txt") << "getDriverName\r\ninit\n\ngetChannels";
  EXPECT_EQ(Run(kHost, u" \"Tavra Workstation\" @C:\\Tools\\script.txt"), 0u);
  EXPECT_TRUE(
      Printed("  getDriverName -> \"Tavra ASIO\"\n  init -> ASIOFalse\n"
              "  getChannels -> ASE_OK  inputs 0 outputs 0\n"));
  // An unknown call name makes the host exit with 1 and name the call in the log.
  EXPECT_EQ(Run(kHost, u" Tavra frobnicate"), 1u);
  EXPECT_TRUE(Printed("  frobnicate -> is not an IASIO call\n"));
  // A driver name that matches no registered driver also exits with 1.
  EXPECT_EQ(Run(kHost, u" Missing init"), 1u);
  EXPECT_TRUE(Printed("No driver \"Missing\" was driven to the end.\n"));
}

// The driver loads the client library the registry names; with no value
// there, the one in the host program's own folder.
TEST_F(AsioHostTest, TheClientLibraryComesFromTheRegistryOrElseTheHostsFolder) {
  // A second host and a second Parmlink in C:\Hosts, so the host's own folder holds a client
  // library distinct from the registered one.
  InstallProgram("AsioHost", u"C:\\Hosts\\AsioHost.exe");
  InstallProgram("Parmlink.dll", u"C:\\Hosts\\Parmlink.dll");
  // Each quoted "loaded <path>" call asks the driver whether that module is loaded in the host
  // process.
  const std::u16string script = u" Tavra \"loaded " + kFolder + u"\\Parmlink.dll\" \"loaded C:\\Hosts\\Parmlink.dll\"";
  EXPECT_EQ(Run(u"\"C:\\Hosts\\AsioHost.exe\"", script), 0u);
  EXPECT_TRUE(
      Printed("  loaded C:\\Program Files\\Tavra\\Parmlink.dll -> yes\n"
              "  loaded C:\\Hosts\\Parmlink.dll -> no\n"))
      << printed;

  HKEY key = nullptr;
  // KEY_WOW64_32KEY opens the 32-bit view, the one the 32-bit host tool in C:\Hosts reads.
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, VN::RegistryLayout::kDriverKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key),
      ERROR_SUCCESS);
  // With the value gone, the driver falls back to the host's folder, as the second run expects.
  ASSERT_EQ(RegDeleteValueW(key, VN::RegistryLayout::kParmlinkLibValue), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Run(u"\"C:\\Hosts\\AsioHost.exe\"", script), 0u);
  EXPECT_TRUE(
      Printed("  loaded C:\\Program Files\\Tavra\\Parmlink.dll -> no\n"
              "  loaded C:\\Hosts\\Parmlink.dll -> yes\n"))
      << printed;
}

TEST_F(AsioHostTest, AModuleOfTheOtherBitnessDoesNotLoad) {
  const std::u16string lowlat32 = u" /load \"" + kFolder + u"\\Lowlat.dll\"";
  const std::u16string lowlat64 = u" /load \"" + kFolder + u"\\x64\\Lowlat.dll\"";
  // A module of the wrong bitness makes the host exit with the Win32 error code itself.
  EXPECT_EQ(Run(kHost, lowlat64), static_cast<uint32_t>(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(Run(kHost64, lowlat32), static_cast<uint32_t>(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(Run(kHost, lowlat32), 0u);
  EXPECT_EQ(Run(kHost64, lowlat64), 0u);
}

}  // namespace
