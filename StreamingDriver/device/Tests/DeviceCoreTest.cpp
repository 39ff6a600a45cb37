// The device core's USB requests against the simulated Tavra: configuration,
// sample rate and clock selector, firmware version and ids, pass-through.
#include <cstring>
#include <vector>

#include "DeviceCoreFixture.h"

using Simulator::FaultAction;
using Simulator::RequestMatch;
using Simulator::SetupPacket;

namespace {

class DeviceCoreTest : public DeviceCoreFixture {
 protected:
  std::vector<SetupPacket> Sent() const {
    std::vector<SetupPacket> sent;
    for (const auto &record : stack->device.ControlLog()) sent.push_back(record.setup);
    return sent;
  }
  // GET, SET, GET of one 4-byte (clock) or 1-byte (selector) control.
  static std::vector<SetupPacket> GetSetGet(USHORT index, USHORT length) {
    return {
        {0xA1, 0x01, 0x0100, index, length}, {0x21, 0x01, 0x0100, index, length}, {0xA1, 0x01, 0x0100, index, length}};
  }
  static std::vector<SetupPacket> RateThenSelector() {
    std::vector<SetupPacket> all = GetSetGet(0x8101, 4);
    for (const SetupPacket &s : GetSetGet(0x8001, 1)) all.push_back(s);
    return all;
  }
  std::vector<UCHAR> SetData(size_t i) const { return stack->device.ControlLog().at(i).data; }
};

TEST_F(DeviceCoreTest, StartConfiguresOnceAndTheDescriptorGivesTheIds) {
  Create({}, false);
  EXPECT_EQ(core->GetVendorIdFromDescriptor(), 0);
  ASSERT_EQ(core->Start(), STATUS_SUCCESS);
  EXPECT_FALSE(stack->device.ControlLog().empty());
  stack->device.ClearControlLog();
  EXPECT_EQ(core->Start(), STATUS_SUCCESS);
  EXPECT_TRUE(stack->device.ControlLog().empty());
  EXPECT_EQ(core->GetVendorIdFromDescriptor(), 0x8C3F);
  EXPECT_EQ(core->GetProductIdFromDescriptor(), 0xC3D7);
  EXPECT_EQ(core->GetUsbLayerValue(), 6272u);
}

TEST_F(DeviceCoreTest, ARateRequestSendsTheClockThenTheSelectorOnlyWhenItChangesSomething) {
  Create();
  // The first request is sent even for the rate the device runs at.
  ASSERT_EQ(SetRate(1), STATUS_SUCCESS);
  ASSERT_EQ(Sent(), RateThenSelector());
  EXPECT_EQ(SetData(1), (std::vector<UCHAR>{0x80, 0xBB, 0x00, 0x00}));
  EXPECT_EQ(SetData(4), std::vector<UCHAR>{0x01});
  stack->device.ClearControlLog();
  EXPECT_EQ(SetRate(1), STATUS_SUCCESS);
  EXPECT_EQ(SetRate(3, 99), STATUS_UNSUCCESSFUL);
  model.external = true;
  EXPECT_EQ(SetRate(3), STATUS_SUCCESS);
  EXPECT_TRUE(Sent().empty());
  model.external = false;
  // From DISPATCH_LEVEL the requests go from a work item.
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  AtDispatch([&] { status = SetRate(3); });
  EXPECT_EQ(status, STATUS_SUCCESS);
  host.StepBy(5 * Ms);
  ASSERT_EQ(Sent(), RateThenSelector());
  EXPECT_EQ(SetData(1), (std::vector<UCHAR>{0x00, 0x77, 0x01, 0x00}));
  EXPECT_EQ(core->GetUsbLayer().SampleRate(), 96000u);
}

TEST_F(DeviceCoreTest, AStalledRateIsNotReportedAndIsSentAgainNextTime) {
  Create();
  ASSERT_EQ(SetRate(1), STATUS_SUCCESS);
  stack->device.ClearControlLog();
  stack->device.Faults().Add({RequestMatch::ClassEntity(0x81, 1, true), FaultAction::Stall, 1});
  EXPECT_EQ(SetRate(2), STATUS_SUCCESS);
  EXPECT_EQ(Sent(), RateThenSelector());
  EXPECT_EQ(core->GetUsbLayer().SampleRate(), 88199u);
  stack->device.ClearControlLog();
  EXPECT_EQ(SetRate(2), STATUS_SUCCESS);
  EXPECT_EQ(Sent(), RateThenSelector());
  EXPECT_EQ(core->GetUsbLayer().SampleRate(), 88200u);
}

TEST_F(DeviceCoreTest, TheClockSelectorIsSetOnlyAtPassiveLevel) {
  Create();
  EXPECT_EQ(core->SetClockSelector(2), STATUS_SUCCESS);
  EXPECT_EQ(Sent(), GetSetGet(0x8001, 1));
  EXPECT_EQ(SetData(1), std::vector<UCHAR>{0x02});
  stack->device.ClearControlLog();
  NTSTATUS status = STATUS_SUCCESS;
  AtDispatch([&] { status = core->SetClockSelector(3); });
  EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
  // The stored value is the one the next rate request selects.
  ASSERT_EQ(SetRate(0), STATUS_SUCCESS);
  EXPECT_EQ(SetData(4), std::vector<UCHAR>{0x02});
}

TEST_F(DeviceCoreTest, TheFirmwareVersionReadsBcdDevicePerMode) {
  struct Case {
    USHORT bcd;
    ULONG mode;
    ULONG major, minor, patch;
  };
  const Case cases[] = {{0x1234, 0, 1, 23, 4}, {0x0102, 0, 0, 10, 2}, {0x1234, 2, 1, 2, 34},
                        {0x0102, 2, 0, 1, 2},  {0x1234, 1, 12, 3, 4}, {0x0102, 5, 1, 0, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bcd << " mode " << c.mode);
    Simulator::TavraOptions options;
    options.bcdDevice = c.bcd;
    Create(options, false);
    ULONG v[4] = {9, 9, 9, 9};
    core->GetFirmwareVersion(c.mode, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<ULONG>(v, v + 4)), (std::vector<ULONG>{0, 0, 0, 0}));
    ASSERT_EQ(core->Start(), STATUS_SUCCESS);
    core->GetFirmwareVersion(c.mode, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<ULONG>(v, v + 4)), (std::vector<ULONG>{c.major, c.minor, c.patch, 0}));
    core->Stop();
    Release();
  }
}

TEST_F(DeviceCoreTest, PassThroughUsesThe128ByteDataStageAndRefusesLongerRequests) {
  Create();
  UsbRequestProperty request{};
  request.version = kUsbRequestVersion;
  request.request = {UsbRequestTypeVendor, UsbRecipientDevice, Simulator::VendorRequest::Store, 0, 0, 0, 129};
  UCHAR data[kUsbRequestDataSize];
  for (UCHAR i = 0; i < sizeof data; ++i) data[i] = static_cast<UCHAR>(i * 3);
  EXPECT_EQ(core->UsbControlRequestOut(&request, data), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(core->UsbControlRequestOut(nullptr, data), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(core->UsbControlRequestOut(&request, nullptr), STATUS_INVALID_PARAMETER);
  request.request.length = 128;
  request.version = kUsbRequestVersion - 1;
  EXPECT_EQ(core->UsbControlRequestOut(&request, data), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(stack->device.ControlLog().empty());
  request.version = kUsbRequestVersion;
  ASSERT_EQ(core->UsbControlRequestOut(&request, data), STATUS_SUCCESS);
  UCHAR back[kUsbRequestDataSize] = {};
  request.request.bRequest = Simulator::VendorRequest::Readback;
  ASSERT_EQ(core->UsbControlRequestIn(&request, back), STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(data, back, sizeof data), 0);
}

// A USB Audio 1.0 device (modes 0 to 2): the rate goes as a 3-byte SET_CUR
// to the OUT and then the IN streaming endpoint, forced every time (no clock
// selector), and the layer streams at it.
TEST_F(DeviceCoreTest, InTheUsbAudio10ModesTheRateGoesToBothStreamingEndpoints) {
  using Simulator::Tavra::CaptureEndpoint;
  using Simulator::Tavra::PlaybackEndpoint;
  const std::vector<SetupPacket> endpoints = {{0x22, 0x01, 0x0100, PlaybackEndpoint, 3},
                                              {0x22, 0x01, 0x0100, CaptureEndpoint, 3}};
  for (ULONG mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    Simulator::TavraOptions options;
    options.audioClass = Simulator::AudioClassVersion::Uac1;
    Create(options, true, mode);
    ASSERT_EQ(SetRate(3), STATUS_SUCCESS);
    EXPECT_EQ(Sent(), endpoints);
    EXPECT_EQ(SetData(0), (std::vector<UCHAR>{0x00, 0x77, 0x01}));
    EXPECT_EQ(core->GetUsbLayer().SampleRate(), 96000u);
    stack->device.ClearControlLog();
    ASSERT_EQ(SetRate(3), STATUS_SUCCESS);
    EXPECT_EQ(Sent(), endpoints);
    core->Stop();
    Release();
  }
}

// The rate read back from the device: mode 3 asks the clock source whether it
// is valid and then its rate; modes 0 and 1 have no way to ask.
TEST_F(DeviceCoreTest, TheDeviceRateIsReadFromTheClockSourceInMode3Only) {
  Create();
  ASSERT_EQ(SetRate(2), STATUS_SUCCESS);
  stack->device.ClearControlLog();
  ULONG locked = 7, rate = 0;
  ASSERT_EQ(core->ReadDeviceSampleRate(&locked, &rate), STATUS_SUCCESS);
  EXPECT_EQ(locked, 1u);
  EXPECT_EQ(rate, 88200u);
  EXPECT_EQ(Sent(), (std::vector<SetupPacket>{{0xA1, 0x01, 0x0200, 0x8101, 1}, {0xA1, 0x01, 0x0100, 0x8101, 4}}));
  core->Stop();
  Release();
  for (ULONG mode : {0u, 1u}) {
    Create({}, true, mode);
    EXPECT_EQ(core->ReadDeviceSampleRate(&locked, &rate), E_NOTIMPL);
    EXPECT_TRUE(stack->device.ControlLog().empty());
    core->Stop();
    Release();
  }
}

// The rate reported to clients: the rate in force of the transport, except
// while streaming from an external clock, where modes 0 and 1 take the rate
// the layer streams at and mode 3 the rate read from the device.
TEST_F(DeviceCoreTest, TheSampleRateFollowsTheExternalClockOnlyWhileStreaming) {
  Create();
  ULONG id = 0, index = 0;
  ULONG inForce = core->GetTransport().GetRate(&id, &index);
  ASSERT_EQ(SetRate(3), STATUS_SUCCESS);
  ASSERT_NE(inForce, 96000u);
  EXPECT_EQ(core->GetSampleRate(), inForce);
  model.external = true;
  EXPECT_EQ(core->GetSampleRate(), inForce);
  host.StepBy(20 * Ms);
  ASSERT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
  stack->device.ClearControlLog();
  EXPECT_EQ(core->GetSampleRate(), 96000u);
  EXPECT_EQ(stack->device.ControlLog().size(), 2u);
  model.external = false;
  host.StepBy(5 * Ms);
  core->SetAudioEnabled(0);
}

// The latency base: the playback offset of the snapped rate, and per frame of
// capture callback delay beyond the first one more period of input.
TEST_F(DeviceCoreTest, TheLatencyBaseGrowsWithTheCaptureDelay) {
  Create();
  struct Case {
    LONG delay;
    ULONG input;
    ULONG output;
  } cases[] = {{0, 75, 75}, {1, 75, 75}, {2, 125, 75}, {3, 175, 75}};
  for (const Case &c : cases) {
    core->GetUsbLayer().SetCaptureCallbackDelay(c.delay);
    ULONG input = 0, output = 0;
    core->GetLatencyBase(48000, &input, &output);
    EXPECT_EQ(input, c.input) << c.delay;
    EXPECT_EQ(output, c.output) << c.delay;
  }
}

}  // namespace
