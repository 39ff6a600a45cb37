// Plug and Play in the machine: Tavras plugged into the daemon's USB ports
// get the driver (here the PnP test driver) loaded, added and started, and
// the PnP manager sends the sequences Windows sends for unplug, sleep,
// resume, rebalance, disable and their cancelled forms. The driver logs
// what its device received; the flight recorder shows what was sent.
#include <windows.h>
#include <ntstatus.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <machine/MachineTest.h>

#include "PeriodClient.h"
#include "PnpTestDriverIoctls.h"

namespace {

// The fixture points the daemon at the PnP test driver for its test only and adds helpers that
// read the device's log, the PnP manager's lines and the kernel state.
class PnpTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    // The daemon reads this when the first Tavra is plugged.
    setenv("TAVRA_DRIVER_MODULE", TAVRA_PNP_TEST_DRIVER_PATH, 1);
    // The variable is set before the base SetUp runs.
    MachineTest::SetUp();
  }
  void TearDown() override {
    // Removed before the base TearDown so the path does not reach later tests.
    unsetenv("TAVRA_DRIVER_MODULE");
    MachineTest::TearDown();
  }

  std::vector<std::u16string> Interfaces() { return machine().DeviceInterfaces(&kPnpTestCategory); }

  // Share mode 0 asks for an exclusive open of the device.
  HANDLE Open(const std::u16string &path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  // If the control call fails the zero-filled state is returned, so count reads 0.
  PnpTestState State(HANDLE device) {
    PnpTestState state{};
    EXPECT_TRUE(Control(device, IOCTL_PNP_TEST_STATE, nullptr, 0, &state, sizeof state));
    return state;
  }

  // The handle is opened for one query and closed at once, so reading a log leaves no open file,
  // which matters where open handles veto a disable.
  std::vector<uint8_t> Log(const std::u16string &path) {
    HANDLE device = Open(path);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    PnpTestState state = State(device);
    CloseHandle(device);
    return std::vector<uint8_t>(state.log, state.log + state.count);
  }

  // The PnP manager's lines for one port in the flight recorder, without
  // their time stamps: "START_DEVICE 0x00000000", "AddDevice ...".
  std::vector<std::string> Sent(uint32_t port) {
    std::vector<std::string> lines;
    std::istringstream dump(machine().FlightRecorder());
    // The trailing space keeps port 1 from matching the lines of ports 10 and up.
    std::string pnp = "pnp port " + std::to_string(port) + " ", power = "power port " + std::to_string(port) + " ";
    for (std::string line; std::getline(dump, line);) {
      for (const std::string &prefix : {pnp, power}) {
        size_t at = line.find(prefix);
        if (at != std::string::npos) lines.push_back(line.substr(at + prefix.size()));
      }
    }
    return lines;
  }

  // Polls until no Tavra is plugged, the driver is unloaded, no pool blocks remain and the
  // verifier reported nothing; false if WaitUntil gives up.
  bool KernelIdleAndClean() {
    return machine::WaitUntil([&] {
      auto state = machine().Kernel();
      return state && state->tavras == 0 && !state->driverLoaded && state->poolBlocks == 0 &&
             state->verifierReports == 0;
    });
  }
};

TEST_F(PnpTest, APlugLoadsTheDriverAddsStartsAndQueriesTheDevice) {
  // bcdDevice 0x0105 is expected to appear as REV_0105 in the first hardware ID.
  ASSERT_TRUE(machine().PlugTavra(1, {.bcdDevice = 0x0105}).Succeeded());
  std::vector<std::u16string> paths = Interfaces();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(Log(paths[0]), (std::vector<uint8_t>{kStartDevice, kQueryCapabilities}));
  EXPECT_EQ(Sent(1), (std::vector<std::string>{"AddDevice 0x00000000", "START_DEVICE 0x00000000",
                                               "QUERY_CAPABILITIES 0x00000000"}));
  EXPECT_NE(machine().FlightRecorder().find("driver load " TAVRA_PNP_TEST_DRIVER_PATH " DriverEntry 0x00000000"),
            std::string::npos);

  HANDLE device = Open(paths[0]);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  PnpTestState state = State(device);
  CloseHandle(device);
  // Two null-terminated IDs and the literal's own terminator form a double-null list; sizeof
  // counts all its char16_t, including that last terminator.
  const char16_t expected[] = u"USB\\VID_8C3F&PID_C3D7&REV_0105\0USB\\VID_8C3F&PID_C3D7\0";
  // nullBufferStatus is what the driver got when it asked for the IDs without a buffer.
  EXPECT_EQ(state.nullBufferStatus, STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(state.hardwareIdBytes, sizeof expected);
  EXPECT_EQ(std::memcmp(state.hardwareIds, expected, sizeof expected), 0);
  auto kernel = machine().Kernel();
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->tavras, 1u);
  EXPECT_TRUE(kernel->driverLoaded);
}

TEST_F(PnpTest, SequencesReachTheDeviceAsWindowsSendsThem) {
  ASSERT_TRUE(machine().PlugTavra(2).Succeeded());
  std::u16string path = Interfaces().at(0);
  // Each step appends what the device should have received, so the whole log is compared after
  // every step.
  std::vector<uint8_t> expected{kStartDevice, kQueryCapabilities};
  struct Step {
    const char *name;
    std::function<machine::PnpResult()> run;
    std::vector<uint8_t> received;
  };
  // Sleep is a power query then a D3 set; resume sets D0; rebalance is query stop, stop, start;
  // the cancelled forms end in a cancel.
  const Step steps[] = {
      {"sleep", [&] { return machine().Sleep(); },
       {kQueryPower, kD3, kSetPower, kD3}},
      {"resume", [&] { return machine().Resume(); }, {kSetPower, kD0}},
      {"rebalance", [&] { return machine().RunPnp(2, machine::PnpAction::Rebalance); },
       {kQueryStop, kStopDevice, kStartDevice}},
      {"cancelled stop", [&] { return machine().RunPnp(2, machine::PnpAction::CancelledStop); },
       {kQueryStop, kCancelStop}},
      {"cancelled disable", [&] { return machine().RunPnp(2, machine::PnpAction::CancelledDisable); },
       {kQueryRemove, kCancelRemove}},
  };
  for (const Step &step : steps) {
    ASSERT_TRUE(step.run().Succeeded()) << step.name;
    expected.insert(expected.end(), step.received.begin(), step.received.end());
    ASSERT_EQ(Log(path), expected) << step.name;
  }

  // An open handle vetoes a disable before the driver hears of it.
  HANDLE device = Open(path);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(machine().RunPnp(2, machine::PnpAction::Disable).error, static_cast<uint32_t>(ERROR_DEVICE_IN_USE));
  // The count is unchanged, so the vetoed disable sent the driver nothing.
  EXPECT_EQ(State(device).count, expected.size());
  CloseHandle(device);
  // The driver closes the file after the handle has gone.
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 0; }));
  ASSERT_TRUE(machine().RunPnp(2, machine::PnpAction::Disable).Succeeded());
  std::vector<std::string> sent = Sent(2);
  ASSERT_GE(sent.size(), 2u);
  // A successful disable ends with query remove followed by remove.
  EXPECT_EQ(sent[sent.size() - 2], "QUERY_REMOVE_DEVICE 0x00000000");
  EXPECT_EQ(sent.back(), "REMOVE_DEVICE 0x00000000");
  EXPECT_TRUE(Interfaces().empty());
  // A disabled device stays on its port without a driver, which unloaded.
  auto kernel = machine().Kernel();
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->tavras, 1u);
  EXPECT_FALSE(kernel->driverLoaded);
  // A port whose device was disabled refuses a rebalance with ERROR_NOT_READY.
  EXPECT_EQ(machine().RunPnp(2, machine::PnpAction::Rebalance).error, static_cast<uint32_t>(ERROR_NOT_READY));
  ASSERT_TRUE(machine().UnplugTavra(2).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

TEST_F(PnpTest, AnUnpluggedDeviceIsRemovedOnceItsLastHandleIsClosed) {
  ASSERT_TRUE(machine().PlugTavra(1).Succeeded());
  ASSERT_TRUE(machine().PlugTavra(2).Succeeded());
  std::vector<std::u16string> paths = Interfaces();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_NE(paths[0], paths[1]);
  HANDLE held = Open(paths[0]);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // Unplugging while a handle is open is expected to send surprise removal, drop the interface and
  // make new opens fail, while the held handle stays usable.
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_EQ(Sent(1).back(), "SURPRISE_REMOVAL 0x00000000");
  EXPECT_EQ(Interfaces(), std::vector<std::u16string>{paths[1]});
  EXPECT_EQ(Open(paths[0]), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The open handle still gets answers; the other device still works.
  EXPECT_EQ(State(held).log[State(held).count - 1], kSurpriseRemoval);
  // The other device's log holds only its start and capabilities query.
  EXPECT_EQ(Log(paths[1]).size(), 2u);

  CloseHandle(held);
  // REMOVE_DEVICE follows the close of the last handle, so it is polled for.
  EXPECT_TRUE(machine::WaitUntil([&] { return Sent(1).back() == "REMOVE_DEVICE 0x00000000"; }));
  EXPECT_TRUE(machine().Kernel()->driverLoaded);  // the second device keeps it
  ASSERT_TRUE(machine().UnplugTavra(2).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
  EXPECT_NE(machine().FlightRecorder().find("driver unload"), std::string::npos);

  // A port plugged again loads the driver again.
  ASSERT_TRUE(machine().PlugTavra(1).Succeeded());
  // One interface again, so the plug loaded the driver once more after its unload.
  EXPECT_EQ(Interfaces().size(), 1u);
}

// Runs emhost with the arguments through the shell helper and returns its output.
std::string Emhost(const std::string &arguments) {
  return machine::CommandOutput(std::string(TAVRA_EMHOST_PATH) + " " + arguments);
}

TEST_F(PnpTest, EmhostPlugsSleepsResumesRebalancesAndUnplugs) {
  const std::string at = "--root " + root() + " ";
  // A successful command prints nothing.
  EXPECT_EQ(Emhost(at + "plug 3 --bcd 0200 --full-speed"), "");
  std::vector<std::u16string> paths = Interfaces();
  ASSERT_EQ(paths.size(), 1u);
  std::string listed = Emhost(at + "interfaces");
  EXPECT_NE(listed.find(std::string(paths[0].begin(), paths[0].end())), std::string::npos) << listed;
  EXPECT_EQ(Emhost(at + "sleep"), "");
  EXPECT_EQ(Emhost(at + "resume"), "");
  EXPECT_EQ(Emhost(at + "pnp 3 rebalance"), "");
  // The log is the plug's start and query, then the sleep, resume and rebalance sequences, the
  // same as through the API.
  EXPECT_EQ(Log(paths[0]), (std::vector<uint8_t>{kStartDevice, kQueryCapabilities, kQueryPower, kD3, kSetPower, kD3,
                                                 kSetPower, kD0, kQueryStop, kStopDevice, kStartDevice}));
  std::string kernel = Emhost(at + "kernel");
  EXPECT_NE(kernel.find("tavras 1, driver loaded"), std::string::npos) << kernel;
  EXPECT_EQ(Emhost(at + "unplug 3"), "");
  // The second unplug finds the port empty and must print a refusal with its error code.
  EXPECT_NE(Emhost(at + "unplug 3").find("refused (error 1167)"), std::string::npos);
  // Port 200 is outside the range the API accepts (128 is refused below), so emhost prints its
  // usage.
  EXPECT_NE(Emhost(at + "plug 200").find("usage"), std::string::npos);
  EXPECT_NE(Emhost(at + "pnp 3 eject").find("usage"), std::string::npos);
  EXPECT_TRUE(KernelIdleAndClean());
}

TEST_F(PnpTest, APluggedTavraIsScriptedThroughItsPort) {
  using machine::TavraAction;
  ASSERT_TRUE(machine().PlugTavra(6).Succeeded());
  struct Case {
    uint32_t port;
    TavraAction action;
    uint32_t value, value2, error;
  };
  // Port 6 is plugged, 7 is empty and 0 is invalid; value and value2 are the action's two
  // arguments.
  const Case cases[] = {
      {6, TavraAction::Loopback, 1, 0, 0},
      {6, TavraAction::MidiEcho, 1, 0, 0},
      {6, TavraAction::CompletionLag, 2, 0, 0},
      {6, TavraAction::ExternalClock, 0x83, 96000, 0},
      {6, TavraAction::ExternalClock, 0x82, 0, 0},
      {6, TavraAction::ExternalClock, 0x81, 48000, ERROR_INVALID_PARAMETER},
      {6, TavraAction::ClockDrift, static_cast<uint32_t>(-120), 0, 0},
      {6, TavraAction::ClearControlLog, 0, 0, 0},
      {6, TavraAction::ClearFaultRules, 0, 0, 0},
      {6, TavraAction::ReadMidiReceived, 16, 0, ERROR_INVALID_PARAMETER},
      {6, TavraAction::ReadPlayback, 6, 0, ERROR_INVALID_PARAMETER},
      {6, TavraAction::ReadIsoPackets, 2, 0, ERROR_INVALID_PARAMETER},
      {6, TavraAction::PlayMidi, 0, 0, ERROR_BAD_LENGTH},  // no events
      {6, static_cast<TavraAction>(77), 0, 0, ERROR_INVALID_PARAMETER},
      {7, TavraAction::Loopback, 1, 0, ERROR_DEVICE_NOT_CONNECTED},
      {0, TavraAction::Loopback, 1, 0, ERROR_INVALID_PARAMETER},
  };
  // Every action goes through ControlTavra and its returned error is compared; the message names
  // the port and action number.
  for (const Case &c : cases)
    EXPECT_EQ(machine().ControlTavra(c.port, c.action, c.value, c.value2), c.error)
        << c.port << " " << static_cast<uint32_t>(c.action);
  const machine::TavraMidiEvent note{0, {0x09, 0x90, 0x40, 0x7F}, 0};
  const machine::TavraFaultRule stall{0x80, 0xFF, 0x06, 0xFF, 0, 0, 0, 0, 0, 1};
  const machine::TavraInjectedPacket empty{1, 0, 2, 0};
  // The same three scripted calls succeed on port 6 and are refused on the empty port 7.
  for (uint32_t port : {6u, 7u}) {
    uint32_t error = port == 6 ? 0 : ERROR_DEVICE_NOT_CONNECTED;
    EXPECT_EQ(machine().PlayTavraMidi(port, {&note, 1}), error);
    EXPECT_EQ(machine().AddTavraFaultRules(port, {&stall, 1}), error);
    EXPECT_EQ(machine().InjectTavraPackets(port, {&empty, 1}), error);
  }
  // The test driver sends the device nothing.
  auto log = machine().TavraControlLog(6);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(machine().TavraPlayback(6, 0), std::vector<int32_t>{});
  EXPECT_EQ(machine().TavraMidiReceived(6, 0), (std::vector<std::array<uint8_t, 4>>{}));
  EXPECT_EQ(machine().TavraIsoPackets(6, true)->size(), 0u);
  EXPECT_FALSE(machine().TavraControlLog(7));
  EXPECT_FALSE(machine().TavraPlayback(7, 0));
  // Channel 6 is past the six playback channels (0 to 5) and must give no answer, like port 7.
  EXPECT_FALSE(machine().TavraPlayback(6, 6));
}

// A USB request to the test driver, which sends it to the Tavra below.
PnpTestUsbResult Usb(HANDLE device, PnpTestUsbOperation operation, const void *data = nullptr, uint32_t bytes = 0) {
  // Both structures are value-initialized, so a failed control call returns a zeroed result.
  auto request = std::make_unique<PnpTestUsbRequest>();
  auto result = std::make_unique<PnpTestUsbResult>();
  request->operation = operation;
  request->bytes = bytes;
  // Data is copied only when given, but bytes is always sent, so a read passes the size it wants
  // with no data.
  if (data != nullptr) std::memcpy(request->data, data, bytes);
  EXPECT_TRUE(Control(device, IOCTL_PNP_TEST_USB, request.get(), sizeof *request, result.get(), sizeof *result));
  return *result;
}

// What a driver sent the device is read back through the daemon: the MIDI
// OUT packets per cable, each playback channel's samples and the OUT
// packets; what a test scripted reaches the driver: MIDI IN packets once due
// and injected capture packets (a size, an empty and two failed ones).
TEST_F(PnpTest, WhatTheDeviceReceivedAndWasScriptedToSendIsReadAcrossProcesses) {
  using Packet = std::array<uint8_t, 4>;
  ASSERT_TRUE(machine().PlugTavra(6).Succeeded());
  std::vector<std::u16string> paths = Interfaces();
  ASSERT_EQ(paths.size(), 1u);
  HANDLE device = Open(paths[0]);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // The device is configured before any transfer below.
  ASSERT_EQ(Usb(device, kUsbConfigure).status, STATUS_SUCCESS);

  // Three 4-byte USB-MIDI packets; the test expects them split by the first byte's high nibble,
  // 0x09 and 0x08 to cable 0 and 0x19 to cable 1.
  const uint8_t midiOut[] = {0x09, 0x90, 0x40, 0x7F, 0x19, 0x91, 0x3C, 0x40, 0x08, 0x80, 0x40, 0x00};
  PnpTestUsbResult sent = Usb(device, kUsbMidiOut, midiOut, sizeof midiOut);
  EXPECT_EQ(sent.status, STATUS_SUCCESS);
  EXPECT_EQ(sent.bytes, sizeof midiOut);
  EXPECT_EQ(machine().TavraMidiReceived(6, 0),
            (std::vector<Packet>{{0x09, 0x90, 0x40, 0x7F}, {0x08, 0x80, 0x40, 0x00}}));
  EXPECT_EQ(machine().TavraMidiReceived(6, 1), (std::vector<Packet>{{0x19, 0x91, 0x3C, 0x40}}));
  // emhost prints each received packet as one line of hex.
  EXPECT_EQ(Emhost("--root " + root() + " tavra 6 midi-received 1"), "19913c40\n");

  // The second packet is due 3 ms after the first: two reads.
  const machine::TavraMidiEvent script[] = {{0, {0x09, 0x90, 0x30, 0x64}, 0}, {30000, {0x08, 0x80, 0x30, 0x00}, 0}};
  ASSERT_EQ(machine().PlayTavraMidi(6, script), 0u);
  std::vector<uint8_t> midiIn;
  // Up to four reads, stopping once both 4-byte packets have arrived, since the second is not due
  // at the first read.
  for (int read = 0; read < 4 && midiIn.size() < 8; ++read) {
    PnpTestUsbResult got = Usb(device, kUsbMidiIn, nullptr, 512);
    ASSERT_EQ(got.status, STATUS_SUCCESS);
    midiIn.insert(midiIn.end(), got.data, got.data + got.bytes);
  }
  EXPECT_EQ(midiIn, (std::vector<uint8_t>{0x09, 0x90, 0x30, 0x64, 0x08, 0x80, 0x30, 0x00}));

  // One frame of microframes, six sample frames each; every sample names
  // its channel and frame.
  constexpr uint32_t kChannels = 6, kFrames = 6 * kUsbIsoPackets;
  std::vector<int32_t> playback(kChannels * kFrames);
  for (uint32_t f = 0; f < kFrames; ++f)
    for (uint32_t c = 0; c < kChannels; ++c) playback[f * kChannels + c] = static_cast<int32_t>((c + 1) << 16 | f);
  // The byte count is four per int32_t sample.
  PnpTestUsbResult played = Usb(device, kUsbIsoOut, playback.data(), static_cast<uint32_t>(playback.size() * 4));
  EXPECT_EQ(played.status, STATUS_SUCCESS);
  for (uint32_t c = 0; c < kChannels; ++c) {
    std::vector<int32_t> expected;
    for (uint32_t f = 0; f < kFrames; ++f) expected.push_back(playback[f * kChannels + c]);
    EXPECT_EQ(machine().TavraPlayback(6, c), expected) << "channel " << c;
  }
  auto outPackets = machine().TavraIsoPackets(6, true);
  ASSERT_TRUE(outPackets);
  // One OUT packet per microframe, each holding six frames, with starts 1250 units apart.
  ASSERT_EQ(outPackets->size(), size_t{kUsbIsoPackets});
  for (size_t i = 0; i < outPackets->size(); ++i) {
    EXPECT_EQ((*outPackets)[i].samples, 6u);
    if (i > 0) {
      EXPECT_EQ((*outPackets)[i].start - (*outPackets)[i - 1].start, 1250);  // 125 us microframes
    }
  }
  std::string first = Emhost("--root " + root() + " tavra 6 playback 2");
  // Channel 2's first sample is 3 << 16 (196608), frame 0, which emhost prints as its first line.
  EXPECT_EQ(first.substr(0, first.find('\n')), std::to_string(3 << 16));

  // The test expects packet 0 to carry 7 frames, packet 1 none, packets 2 and 3 to fail and packet
  // 4 to be normal again.
  const machine::TavraInjectedPacket injected[] = {{0, 7, 1, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}};
  ASSERT_EQ(machine().InjectTavraPackets(6, injected), 0u);
  PnpTestUsbResult captured = Usb(device, kUsbIsoIn);
  EXPECT_EQ(captured.status, STATUS_SUCCESS);
  // A capture frame is 32 bytes, so 7 frames make 224 bytes in packet 0.
  constexpr uint32_t kCaptureFrameBytes = 8 * 4;
  EXPECT_EQ(captured.packetBytes[0], 7 * kCaptureFrameBytes);
  EXPECT_EQ(captured.packetStatus[0], 0u);
  EXPECT_EQ(captured.packetBytes[1], 0u);
  EXPECT_EQ(captured.packetStatus[1], 0u);
  EXPECT_NE(captured.packetStatus[2], 0u);
  EXPECT_NE(captured.packetStatus[3], 0u);
  EXPECT_EQ(captured.packetStatus[4], 0u);
  auto inPackets = machine().TavraIsoPackets(6, false);
  ASSERT_TRUE(inPackets);
  ASSERT_EQ(inPackets->size(), size_t{kUsbIsoPackets});
  std::vector<uint32_t> sizes;
  for (const machine::TavraIsoPacket &packet : *inPackets) sizes.push_back(packet.samples);
  // The daemon records 7, 0, 0, 0 frames for the first four IN packets, failed ones counting as 0.
  EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.begin() + 4), (std::vector<uint32_t>{7, 0, 0, 0}));

  CloseHandle(device);
  ASSERT_TRUE(machine().UnplugTavra(6).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// emhost's tavra commands: each answers nothing on success, a refusal names
// its error, and a line it cannot read prints the usage.
TEST_F(PnpTest, EmhostScriptsAndReadsAPluggedTavra) {
  const std::string at = "--root " + root() + " tavra ";
  ASSERT_TRUE(machine().PlugTavra(6).Succeeded());
  struct Case {
    const char *arguments;
    const char *output;  // found in what emhost printed
  };
  const Case cases[] = {
      {"6 loopback on", ""},
      {"6 midi-echo off", ""},
      {"6 lag 2", ""},
      {"6 drift -50", ""},
      {"6 clock 83 96000", ""},
      {"6 clock 81 48000", "refused (error 87"},
      {"6 fault stall 21 01 '*' 8001/ffff 1", ""},
      {"6 fault wrong-type 80/e0 06 0200/ff00 '*'", ""},
      {"6 fault explode 21 01 '*' '*'", "usage"},
      {"6 fault stall 121 01 '*' '*'", "usage"},
      {"6 faults-clear", ""},
      {"6 midi 0990407f 0880407f@5", ""},
      {"6 midi 0990407", "usage"},
      {"6 inject samples:7x3 empty failedx2", ""},
      {"6 inject samples:7x0", "refused (error 87"},
      {"6 inject lost", "usage"},
      {"6 log clear", ""},
      {"6 log", ""},
      {"6 midi-received 0", ""},
      {"6 playback 0", ""},
      {"6 playback 6", "no Tavra on that port, or the request was refused"},
      {"6 packets in", ""},
      {"7 loopback on", "refused (error 1167"},
      {"6 volume 3", "usage"},
      {"0 loopback on", "usage"},
  };
  for (const Case &c : cases) {
    std::string output = Emhost(at + c.arguments);
    // An empty expected output means emhost must print nothing; otherwise the text only has to
    // appear somewhere in the output.
    if (*c.output == '\0')
      EXPECT_EQ(output, "") << c.arguments;
    else
      EXPECT_NE(output.find(c.output), std::string::npos) << c.arguments << ": " << output;
  }
}

TEST_F(PnpTest, RequestsTheManagerCannotServeAreRefused) {
  struct Case {
    const char *name;
    machine::PnpResult result;
    uint32_t error;
  };
  // Port 4 is taken first so the taken-port case has something to collide with.
  ASSERT_TRUE(machine().PlugTavra(4).Succeeded());
  // Every call runs while the array is built, in order, before any check.
  const Case cases[] = {
      {"port 0", machine().PlugTavra(0), ERROR_INVALID_PARAMETER},
      {"port 128", machine().PlugTavra(128), ERROR_INVALID_PARAMETER},
      {"five configurations", machine().PlugTavra(3, {.configurations = 5}), ERROR_INVALID_PARAMETER},
      {"an unknown rate", machine().PlugTavra(3, {.initialRate = 12345}), ERROR_INVALID_PARAMETER},
      {"a taken port", machine().PlugTavra(4), ERROR_ALREADY_EXISTS},
      {"an empty port", machine().UnplugTavra(5), ERROR_DEVICE_NOT_CONNECTED},
      {"an unknown action", machine().RunPnp(4, static_cast<machine::PnpAction>(99)), ERROR_INVALID_PARAMETER},
  };
  // Only each result's error is compared with the expected code.
  for (const Case &c : cases) EXPECT_EQ(c.result.error, c.error) << c.name;
}

}  // namespace
