// The whole package plugged and unplugged, cycle after cycle: the device
// monitor service and its broker running, and on each plug an ASIO host
// streaming, a player on an audio pin, a MIDI sender on the music pin and a
// client of the client library. Every program hears of each removal (the
// host its reset request, the client its detach, the pins the device's
// end) and ends; after the last cycle the machine's object, handle and
// device counts equal those before the first, and the kernel's pool is
// empty with the driver unloaded.
//
// TAVRA_SOAK_CYCLES sets the cycles (20 unless set; docs/performance.md
// records the long run).
#include <windows.h>

#include <gtest/gtest.h>

#include <machine/WaitUntil.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "AttachedClient.h"
#include "ControlFilterFixture.h"
#include "Protocol/ParamIds.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

constexpr uint32_t kPort = 1;
const std::u16string kFolder = ControlFilterFixture::kServiceFolder;
const std::u16string kHostLog = u"C:\\Tools\\host.log";
// The instance the service creates for the first Tavra it sees; each plug
// into the same port attaches it again.
constexpr char16_t kInstancePath[] =
    u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}\\010203043F8C0000D7C30000DECAFBAD\\"
    u"Instances\\00000000000000000000000000000001";

int Cycles() {
  const char *text = std::getenv("TAVRA_SOAK_CYCLES");
  const int cycles = text ? std::atoi(text) : 0;
  return cycles > 0 ? cycles : 20;
}

bool HasLine(const std::string &text, const std::string &line) { return text.find(line) != std::string::npos; }

class PlugSoakTest : public ControlFilterFixture {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallService();
    InstallHarness();
    InstallProgram("Brokerd", kBroker);
    ASSERT_EQ(machine().AddTrust(kBroker), "");
    for (const char *module : {"Parmlink.dll", "Lowlat.dll", "Hostlat.dll"})
      InstallProgram(module, kFolder + u"\\" + VN::StringW(module).GetChars());
    InstallProgram("AsioHost", u"C:\\Tools\\AsioHost.exe");
    ASSERT_EQ(machine().StartService(kServiceName), 0u);
    ASSERT_TRUE(machine::WaitUntil([&] {
      auto status = machine().QueryService(kServiceName);
      return status && status->state == SERVICE_RUNNING;
    }));
  }

  // The broker the service started has applied the device's settings.
  static bool Initialized() {
    auto key = VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, VN::StringW(kInstancePath), false);
    VN::VariantEx value;
    return key->QueryValue(VN::StringW(VN::RegistryLayout::kInitializedValue), value) == 0 && value.GetBool();
  }
  static constexpr char kHostLogFile[] = "/drive_c/Tools/host.log";
  std::string HostLog() { return ReadHostFile(root() + kHostLogFile); }

  // One plug, everything streaming, one unplug; every program ends as the
  // removal tells it to.
  void Cycle(int cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_FALSE(PlugAndFind(kPort).empty());
    ASSERT_TRUE(machine::WaitUntil(Initialized));

    CallbackJournal callbacks;
    ZADI_Parmlink link((kFolder + u"\\Parmlink.dll").c_str());
    ASSERT_EQ(ConnectToTheOnlyDevice(link, callbacks), "");

    // The host streams until the driver asks it for a reset; the harnesses
    // play until their pins end. The host truncates its log only once it
    // runs: the last cycle's log goes first, or its "start" line would let
    // the unplug come while this host is still opening the device.
    std::filesystem::remove(root() + kHostLogFile);
    PROCESS_INFORMATION host = Start(u"\"C:\\Tools\\AsioHost.exe\" /log " + kHostLog +
                                     u" Tavra init getErrorMessage \"createBuffers 2 2 256\" start \"awaitReset " +
                                     VN::StringW(std::to_string(machine::kWaitBoundMs).c_str()).GetChars() +
                                     u"\" stop disposeBuffers");
    EXPECT_TRUE(machine::WaitUntil([&] { return HasLine(HostLog(), "  start -> ASE_OK\n"); })) << HostLog();
    PROCESS_INFORMATION player = StartPlayer(u"--pcm 44100,2,32", 1000000);
    PROCESS_INFORMATION sender =
        StartHarness(u"--category render --name Tavra --pin 0 --music midi --play notes --frame-bytes 12 "
                     u"--report C:\\midi.txt --frames 1000000");
    EXPECT_TRUE(machine::WaitUntil([&] {
      auto samples = machine().TavraPlayback(kPort, 0);
      if (!samples) return false;
      for (int32_t sample : *samples)
        if (sample != 0) return true;
      return false;
    }));
    EXPECT_TRUE(machine::WaitUntil([&] {
      auto packets = machine().TavraMidiReceived(kPort, 0);
      return packets && !packets->empty();
    }));

    ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
    EXPECT_EQ(Finish(host), 0u) << HostLog();
    EXPECT_TRUE(HasLine(HostLog(), " -> asked\n")) << HostLog();
    // The player's frames stay queued until played, so the removal ends
    // one of them. A MIDI frame ends as soon as the driver has taken its
    // notes: a sender held between its frames' end and the removal's notice
    // may find every frame it queued ended well, but none with another
    // error.
    for (auto [process, report] : {std::pair{&player, "/drive_c/out.txt"}, std::pair{&sender, "/drive_c/midi.txt"}}) {
      const DWORD code = Finish(*process);
      const std::string text = ReadHostFile(root() + report);
      EXPECT_EQ(code, 7u) << text;
      EXPECT_TRUE(HasLine(text, "removed 0xC000009D\n") || HasLine(text, "removed 0xC0000120\n") ||
                  (process == &sender && HasLine(text, "removed none ended with an error\n")))
          << text;
    }
    EXPECT_TRUE(callbacks.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return !v.GetBool(); }));
    EXPECT_EQ(link.DisconnectDevice(), 0);
    // The service heard of the removal too (it clears the instance), so the
    // next plug's wait sees that plug's broker.
    ASSERT_TRUE(machine::WaitUntil([] { return !Initialized(); }));
    ASSERT_TRUE(machine::WaitUntil([&] { return machine().Kernel()->tavras == 0; }));
  }
};

TEST_F(PlugSoakTest, EveryProgramHearsEachRemovalAndNothingIsLeftBehind) {
  const auto devices = machine().DeviceCounts();
  const auto objects = machine().Counts();
  const auto kernel = machine().Kernel();
  ASSERT_TRUE(devices && objects && kernel);
  ASSERT_EQ(kernel->poolBlocks, 0u);
  const int cycles = Cycles();
  for (int cycle = 0; cycle < cycles && !HasFailure(); ++cycle) Cycle(cycle);
  EXPECT_TRUE(KernelIdleAndClean()) << machine().Kernel()->text;
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts() == devices; }));
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().Counts() == objects; }));
  const auto after = machine().Counts();
  ASSERT_TRUE(after);
  std::printf("cycles %d objects %u/%u handles %u/%u processes %u/%u files %u/%u\n", cycles, objects->objects,
              after->objects, objects->handles, after->handles, objects->processes, after->processes, devices->files,
              machine().DeviceCounts()->files);
}

}  // namespace
