// The audio stack's road through the machine: the harness program, run
// twice at once inside the machine, finds the driver's "Zarn Tavra Stereo
// Out 1-2" and "Zarn Tavra Stereo In 1-2" of a simulated Tavra by category
// and name, plays a ramp through the one and records the other while the
// device's loopback returns its playback channels as capture.
#include <windows.h>

#include <string>
#include <vector>

#include "ProgramFixture.h"

namespace {

constexpr const char16_t *kHarness = u"C:\\Tools\\KsHarness.exe";

class KsHarnessLoopbackTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("KsHarness", kHarness);
  }

  PROCESS_INFORMATION StartHarness(const std::u16string &options) {
    std::u16string paths;
    for (const std::u16string &path : machine().DeviceInterfaces()) paths += u" \"" + path + u"\"";
    return Start(u"\"" + std::u16string(kHarness) + u"\" " + options + paths);
  }
};

TEST_F(KsHarnessLoopbackTest, PlaysAndRecordsThroughTheDriversStereoFilters) {
  ASSERT_TRUE(machine().PlugTavra(1).Succeeded());
  ASSERT_EQ(machine().ControlTavra(1, machine::TavraAction::Loopback, 1), 0u);
  // The device's own rate after its start: no rate change on the way.
  const std::u16string format = u" --pcm 44100,2,32 --frame-bytes 14112";
  PROCESS_INFORMATION recorder = StartHarness(u"--category capture --name \"Zarn Tavra Stereo In 1-2\"" + format +
                                              u" --record C:\\in.raw --frames 75 --report C:\\in.txt");
  PROCESS_INFORMATION player = StartHarness(u"--category render --name \"Zarn Tavra Stereo Out 1-2\"" + format +
                                            u" --play ramp --frames 50 --report C:\\out.txt");
  EXPECT_EQ(Finish(player), 0u) << ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_EQ(Finish(recorder), 0u) << ReadHostFile(root() + "/drive_c/in.txt");
  std::string played = ReadHostFile(root() + "/drive_c/out.txt");
  std::string recorded = ReadHostFile(root() + "/drive_c/in.txt");
  EXPECT_NE(played.find("ZARNTAVRASTEREOOUT12\nframes 50\n"), std::string::npos) << played;
  EXPECT_NE(recorded.find("ZARNTAVRASTEREOIN12\nframes 75\n"), std::string::npos) << recorded;
  // The ramp came back. (Its continuity is not asserted yet: the driver's
  // render path drops and skips frames when a program streams through it in
  // real time; see docs/machine.md, the audio-stack harness.)
  EXPECT_EQ(recorded.find("ramp-start -1\n"), std::string::npos) << recorded;
  // The other output channels carried silence.
  for (uint32_t channel = 2; channel < 6; ++channel) {
    auto samples = machine().TavraPlayback(1, channel);
    ASSERT_TRUE(samples) << channel;
    for (int32_t sample : *samples) ASSERT_EQ(sample, 0) << channel;
  }
  EXPECT_TRUE(machine().UnplugTavra(1).Succeeded());
}

}  // namespace
