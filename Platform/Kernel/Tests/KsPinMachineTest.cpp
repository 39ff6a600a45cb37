// Pins through the machine: this test process, KsPinProbe and the harness
// KsHarness, programs of the machine, create pins of the pin test filter (a
// kernel module the daemon loads) with KsCreatePin, walk their states and
// stream frames through them with DeviceIoControl and OVERLAPPED.
#include <windows.h>

#include <combaseapi.h>

#include <ks.h>
#include <ntstatus.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "KsPinTestIds.h"
#include "ProgramFixture.h"

namespace {

constexpr const char16_t *kPinProbe = u"C:\\Tools\\KsPinProbe.exe";
constexpr const char16_t *kHarness = u"C:\\Tools\\KsHarness.exe";

struct PinCreate {
  KSPIN_CONNECT connect;
  KSDATAFORMAT format;
};

PinCreate CreateRequest(ULONG pinId, const GUID &subFormat) {
  PinCreate request{};
  request.connect.PinId = pinId;
  request.format.FormatSize = sizeof(KSDATAFORMAT);
  request.format.MajorFormat = KsPinTest::kMajor;
  request.format.SubFormat = subFormat;
  request.format.Specifier = KsPinTest::kSpecifier;
  return request;
}

// One request on an overlapped handle, waited for; the Win32 error.
DWORD Wait(HANDLE file, ULONG code, void *input, ULONG inputSize, void *output, ULONG outputSize,
           DWORD *returned = nullptr) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  BOOL done = DeviceIoControl(file, code, input, inputSize, output, outputSize, &bytes, &overlapped);
  if (!done && GetLastError() == ERROR_IO_PENDING) done = GetOverlappedResult(file, &overlapped, &bytes, TRUE);
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  CloseHandle(overlapped.hEvent);
  if (returned != nullptr) *returned = bytes;
  return error;
}

DWORD SetState(HANDLE pin, KSSTATE state) {
  KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET}}};
  return Wait(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state);
}

KSSTATE GetState(HANDLE pin) {
  KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET}}};
  KSSTATE state = static_cast<KSSTATE>(-1);
  EXPECT_EQ(Wait(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state), ERROR_SUCCESS);
  return state;
}

// A frame in flight: its header (copied in with the request, DataUsed
// copied back) and its completion.
struct Frame {
  KSSTREAM_HEADER header{};
  OVERLAPPED overlapped{};
};

class KsPinMachineTest : public ProgramFixture {
 protected:
  void SetUp() override {
    // The daemon reads this at boot.
    setenv("TAVRA_KERNEL_MODULES", TAVRA_KS_PIN_TEST_DEVICE_PATH, 1);
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("KsPinProbe", kPinProbe);
    InstallProgram("KsHarness", kHarness);
    std::vector<std::u16string> paths = machine().DeviceInterfaces(&KsPinTest::kCategory);
    ASSERT_EQ(paths.size(), 1u);
    path_ = paths[0];
    filter_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr);
    ASSERT_NE(filter_, INVALID_HANDLE_VALUE) << GetLastError();
    data_ = static_cast<UCHAR *>(VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(data_, nullptr);
  }
  void TearDown() override {
    if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
    if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
    unsetenv("TAVRA_KERNEL_MODULES");
    ProgramFixture::TearDown();
  }

  DWORD CreatePin(ULONG pinId, HANDLE *pin, const GUID &subFormat = KsPinTest::kSubA) {
    PinCreate request = CreateRequest(pinId, subFormat);
    return KsCreatePin(filter_, &request.connect, GENERIC_READ | GENERIC_WRITE, pin);
  }

  // Sends a frame of `bytes` at `data` (DataUsed `used`) to the pin.
  void Send(HANDLE pin, bool read, Frame &frame, void *data, ULONG bytes, ULONG used = 0) {
    frame.header.Size = sizeof(KSSTREAM_HEADER);
    frame.header.FrameExtent = bytes;
    frame.header.DataUsed = used;
    frame.header.Data = data;
    frame.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A refusal during the call completes the OVERLAPPED at once.
    DeviceIoControl(pin, read ? IOCTL_KS_READ_STREAM : IOCTL_KS_WRITE_STREAM, nullptr, 0, &frame.header,
                    sizeof frame.header, nullptr, &frame.overlapped);
  }
  // Waits for the frame's completion; its status.
  NTSTATUS Complete(HANDLE pin, Frame &frame) {
    DWORD bytes = 0;
    GetOverlappedResult(pin, &frame.overlapped, &bytes, TRUE);
    CloseHandle(frame.overlapped.hEvent);
    return static_cast<NTSTATUS>(frame.overlapped.Internal);
  }

  std::u16string path_;
  HANDLE filter_ = INVALID_HANDLE_VALUE;
  UCHAR *data_ = nullptr;
};

// The driver decides each create: the pin id, the instances it allows,
// the format's match with its ranges. A refusal leaves no handle.
TEST_F(KsPinMachineTest, CreatesPinsRelativeToTheFilterHandle) {
  HANDLE first = nullptr;
  ASSERT_EQ(CreatePin(KsPinTest::kOut, &first), ERROR_SUCCESS);
  ASSERT_NE(first, nullptr);
  const GUID unknown = {0x7B2E0CFF, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    const char *what;
    HANDLE filter;
    ULONG pinId;
    GUID subFormat;
    DWORD error;
  } cases[] = {
      {"pin id past the filter's pins", filter_, KsPinTest::kPinCount, KsPinTest::kSubA, ERROR_INVALID_PARAMETER},
      {"a second instance", filter_, KsPinTest::kOut, KsPinTest::kSubA, ERROR_BUSY},
      {"a format no range matches", filter_, KsPinTest::kIn, unknown, ERROR_NO_MATCH},
      {"not a file handle", event, KsPinTest::kIn, KsPinTest::kSubA, ERROR_INVALID_HANDLE},
      {"a pin's handle", first, KsPinTest::kIn, KsPinTest::kSubA, ERROR_INVALID_FUNCTION},
  };
  for (const Case &c : cases) {
    PinCreate request = CreateRequest(c.pinId, c.subFormat);
    HANDLE pin = reinterpret_cast<HANDLE>(0x1);
    EXPECT_EQ(KsCreatePin(c.filter, &request.connect, GENERIC_READ, &pin), c.error) << c.what;
    EXPECT_EQ(pin, nullptr) << c.what;
  }
  PinCreate lying = CreateRequest(KsPinTest::kIn, KsPinTest::kSubA);
  lying.format.FormatSize = sizeof(KSDATAFORMAT) - 1;
  HANDLE pin = nullptr;
  EXPECT_EQ(KsCreatePin(filter_, &lying.connect, GENERIC_READ, &pin), ERROR_INVALID_PARAMETER);

  HANDLE second = nullptr;
  EXPECT_EQ(CreatePin(KsPinTest::kIn, &second), ERROR_SUCCESS);
  EXPECT_EQ(machine().DeviceCounts()->files, 3u);
  // A pin closes with its handle; the filter's handle may go first.
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(filter_));
  filter_ = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 0; }));
  CloseHandle(event);
}

// The daemon's kernel traces into the machine's flight recorder: the test
// filter's interface, enabled as its module loaded, is there.
TEST_F(KsPinMachineTest, TheKernelsTraceIsInTheFlightRecorder) {
  const std::string recorded = machine().FlightRecorder();
  size_t ring = recorded.find("== kernel trace\n");
  ASSERT_NE(ring, std::string::npos) << recorded;
  EXPECT_NE(recorded.find("interface enabled: ", ring), std::string::npos) << recorded;
}

// The state walks one step at a time both ways, and a pin answers its own
// state.
TEST_F(KsPinMachineTest, WalksTheStatesThroughThePinHandle) {
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(KsPinTest::kOut, &pin), ERROR_SUCCESS);
  EXPECT_EQ(GetState(pin), KSSTATE_STOP);
  for (KSSTATE state : {KSSTATE_RUN, KSSTATE_PAUSE, KSSTATE_STOP, KSSTATE_ACQUIRE}) {
    EXPECT_EQ(SetState(pin, state), ERROR_SUCCESS) << state;
    EXPECT_EQ(GetState(pin), state);
  }
  EXPECT_EQ(SetState(pin, static_cast<KSSTATE>(7)), ERROR_INVALID_PARAMETER);
  // The filter handle is no pin: the pin's state is not its.
  KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET}}};
  KSSTATE state;
  EXPECT_NE(Wait(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state), ERROR_SUCCESS);
  CloseHandle(pin);
}

// Frames read from the pin that hands data out come back full, with the
// driver's ramp continuing across them; frames written to the pin that
// takes data in complete with the driver's status, a frame that breaks
// the ramp with an error and no DataUsed copied back.
TEST_F(KsPinMachineTest, StreamsFramesBothWays) {
  constexpr ULONG kFrameBytes = 1000;
  constexpr int kFrames = 8;
  HANDLE out = nullptr, in = nullptr;
  ASSERT_EQ(CreatePin(KsPinTest::kOut, &out), ERROR_SUCCESS);
  ASSERT_EQ(CreatePin(KsPinTest::kIn, &in), ERROR_SUCCESS);

  std::vector<Frame> reads(kFrames);
  for (int i = 0; i < kFrames; ++i) Send(out, true, reads[i], data_ + i * kFrameBytes, kFrameBytes);
  ASSERT_EQ(SetState(out, KSSTATE_RUN), ERROR_SUCCESS);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(Complete(out, reads[i]), STATUS_SUCCESS) << i;
    EXPECT_EQ(reads[i].header.DataUsed, kFrameBytes) << i;
    EXPECT_EQ(reads[i].overlapped.InternalHigh, sizeof(KSSTREAM_HEADER)) << i;
  }
  for (ULONG b = 0; b < kFrames * kFrameBytes; ++b) ASSERT_EQ(data_[b], static_cast<UCHAR>(b)) << b;

  // What came out goes in again: the ramp the other pin checks.
  ASSERT_EQ(SetState(in, KSSTATE_RUN), ERROR_SUCCESS);
  std::vector<Frame> writes(kFrames);
  data_[(kFrames - 1) * kFrameBytes] ^= 0xFF;
  for (int i = 0; i < kFrames; ++i)
    Send(in, false, writes[i], data_ + i * kFrameBytes, kFrameBytes, i == kFrames - 1 ? 17 : kFrameBytes);
  // Only an answer that is no error comes back into the header.
  writes[kFrames - 1].header.DataUsed = 0xDEAD;
  for (int i = 0; i < kFrames - 1; ++i) EXPECT_EQ(Complete(in, writes[i]), STATUS_SUCCESS) << i;
  EXPECT_EQ(static_cast<uint32_t>(Complete(in, writes[kFrames - 1])), KsPinTest::kRampBroken);
  EXPECT_EQ(writes[kFrames - 1].overlapped.InternalHigh, 0u);
  EXPECT_EQ(writes[kFrames - 1].header.DataUsed, 0xDEADu);
  CloseHandle(out);
  CloseHandle(in);
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->lockedRanges == 0; }));
}

// A frame's data must be memory the process shares with the kernel
// (VirtualAlloc): a stack buffer is refused with a line in the device log;
// frames never taken complete cancelled when the pin closes.
TEST_F(KsPinMachineTest, RefusesDataOutsideVirtualAllocAndCancelsFramesAtClose) {
  HANDLE out = nullptr;
  ASSERT_EQ(CreatePin(KsPinTest::kOut, &out), ERROR_SUCCESS);
  UCHAR stack[256] = {};
  Frame refused;
  Send(out, true, refused, stack, sizeof stack);
  EXPECT_EQ(Complete(out, refused), STATUS_ACCESS_VIOLATION);
  char address[32];
  std::snprintf(address, sizeof address, "address %p", static_cast<void *>(stack));
  std::string log = ReadHostFile(root() + "/Logs/device-io.log");
  EXPECT_NE(log.find("process " + std::to_string(GetCurrentProcessId()) + ", " + address), std::string::npos) << log;

  Frame waiting;  // the pin stays in STOP: never processed
  Send(out, true, waiting, data_, 256);
  // Read as the completion thread writes it, which a close may set off.
  EXPECT_EQ(__atomic_load_n(&waiting.overlapped.Internal, __ATOMIC_ACQUIRE), static_cast<ULONG_PTR>(STATUS_PENDING));
  CloseHandle(out);
  EXPECT_EQ(Complete(out, waiting), STATUS_CANCELLED);
}

// A pin goes with its process, before the filter it was created on; the
// system module ksuser is the machine's to offer.
TEST_F(KsPinMachineTest, APinClosesWithItsProcess) {
  ASSERT_EQ(machine().DeviceCounts()->files, 1u);  // this process's filter
  HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, KsPinTest::kProbeHolding);
  PROCESS_INFORMATION holder = Start(u"\"" + std::u16string(kPinProbe) + u"\" \"" + path_ + u"\" 0");
  ASSERT_EQ(WaitForSingleObject(holding, machine::kWaitBoundMs), WAIT_OBJECT_0);
  CloseHandle(holding);
  EXPECT_EQ(machine().DeviceCounts()->files, 3u);
  EXPECT_TRUE(TerminateProcess(holder.hProcess, 9));
  EXPECT_EQ(Finish(holder), 9u);
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 1; }));
  HANDLE pin = nullptr;
  EXPECT_EQ(CreatePin(KsPinTest::kOut, &pin), ERROR_SUCCESS);
  CloseHandle(pin);

  machine::MachineConfig config;
  config.systemModules.erase("ksuser");
  ASSERT_TRUE(machine().Configure(config));
  EXPECT_EQ(RunToExit(u"\"" + std::u16string(kPinProbe) + u"\" \"" + path_ + u"\" 0"), 3u);
}

std::u16string Text(const GUID &guid) {
  WCHAR text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

// The harness finds the test filter among candidates by category and
// name, records its ramp and plays one back, and reports.
class KsHarnessMachineTest : public KsPinMachineTest {
 protected:
  // Runs the harness on the test filter's pin with these options; its exit
  // code, and its report in `report_`.
  uint32_t RunHarness(const std::u16string &options, const std::u16string &name = KsPinTest::kFriendlyName) {
    std::u16string format =
        Text(KsPinTest::kMajor) + u"," + Text(KsPinTest::kSubA) + u"," + Text(KsPinTest::kSpecifier);
    // A path of the category without a key, and one of another category.
    std::u16string decoys = u" \\\\?\\ROOT#SYSTEM#0099#" + Text(KsPinTest::kCategory) + u"\\NOKEY" +
                            u" \\\\?\\ROOT#SYSTEM#0098#" + Text(KsPinTest::kMajor) + u"\\PINFILTER";
    uint32_t code =
        RunToExit(u"\"" + std::u16string(kHarness) + u"\" --category " + Text(KsPinTest::kCategory) + u" --name \"" +
                  name + u"\" --format " + format + u" --frame-bytes 1000 --report C:\\report.txt " + options + decoys +
                  u" \"" + path_ + u"\"");
    report_ = ReadHostFile(root() + "/drive_c/report.txt");
    return code;
  }
  bool Reported(const std::string &line) { return report_.find(line + "\n") != std::string::npos; }

  std::string report_;
};

TEST_F(KsHarnessMachineTest, RecordsAndPlaysTheFiltersRamp) {
  ASSERT_EQ(RunHarness(u"--pin 0 --record C:\\ramp.raw --frames 20"), 0u) << report_;
  std::string path(path_.begin(), path_.end());
  EXPECT_TRUE(Reported("filter " + path)) << report_;
  EXPECT_TRUE(Reported("frames 20")) << report_;
  EXPECT_TRUE(Reported("bytes 20000")) << report_;
  EXPECT_TRUE(Reported("ramp-start 1")) << report_;
  EXPECT_TRUE(Reported("ramp-frames 19999")) << report_;
  EXPECT_TRUE(Reported("gaps 0")) << report_;
  std::string recorded = ReadHostFile(root() + "/drive_c/ramp.raw");
  ASSERT_EQ(recorded.size(), 20000u);
  for (size_t b = 0; b < recorded.size(); ++b) ASSERT_EQ(static_cast<uint8_t>(recorded[b]), b % 256) << b;

  // The other pin checks that what it takes continues the ramp from 0.
  EXPECT_EQ(RunHarness(u"--pin 1 --play ramp --frames 30"), 0u) << report_;
  EXPECT_TRUE(Reported("frames 30")) << report_;
  EXPECT_EQ(RunHarness(u"--pin 1 --play C:\\ramp.raw"), 0u) << report_;
  EXPECT_TRUE(Reported("frames 20")) << report_;
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 1; }));
}

TEST_F(KsHarnessMachineTest, SaysWhyItStopped) {
  std::ofstream(root() + "/drive_c/broken.raw") << std::string(3000, 'x');
  struct Case {
    const char *what;
    std::u16string options;
    std::u16string name;
    uint32_t code;
    const char *reported;
  } cases[] = {
      {"bad command line", u"--pin 0 --frames 0 --record C:\\x.raw", KsPinTest::kFriendlyName, 2, "error bad value"},
      {"no such name", u"--pin 0 --record C:\\x.raw", u"Another Filter", 3, "error no filter"},
      {"pin refused", u"--pin 7 --record C:\\x.raw", KsPinTest::kFriendlyName, 4, "error the pin is refused"},
      {"a frame fails", u"--pin 1 --play C:\\broken.raw", KsPinTest::kFriendlyName, 5, "error frame 0 failed"},
      {"nothing to play", u"--pin 1 --play C:\\missing.raw", KsPinTest::kFriendlyName, 6, "error cannot read"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RunHarness(c.options, c.name), c.code) << c.what << ": " << report_;
    EXPECT_NE(report_.find(c.reported), std::string::npos) << c.what << ": " << report_;
  }
}

}  // namespace
