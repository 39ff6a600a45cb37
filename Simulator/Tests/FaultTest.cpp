// Injected faults: each rule misbehaves for its count of matching requests
// and then the device answers normally again.
#include <gtest/gtest.h>

#include <simulator/UsbDescriptors.h>

#include "TestDevice.h"

using namespace Simulator;
using namespace SimulatorTest;

namespace {

// The product string request is index 2, language 0x0409, wLength 16.
constexpr std::array<uint8_t, 8> GetDevice{0x80, 6, 0, 1, 0, 0, 18, 0};
constexpr std::array<uint8_t, 8> GetProduct{0x80, 6, 2, 3, 0x09, 0x04, 16, 0};

// Each action gets a fresh device. For count attempts, the device-descriptor answer must not be a
// complete 18-byte device descriptor; the next answer must be normal, and other descriptors are
// never affected.
TEST(Faults, DescriptorAnswersMisbehaveForTheirCount) {
  struct Case {
    FaultAction action;
    uint32_t count;
  } cases[] = {
      {FaultAction::ShortAnswer, 3}, {FaultAction::WrongType, 11}, {FaultAction::Stall, 2}, {FaultAction::NoAnswer, 1}};
  for (const Case &c : cases) {
    SimulatedTavra device;
    device.Faults().Add({RequestMatch::Descriptor(Usb::DeviceType), c.action, c.count});
    for (uint32_t attempt = 0; attempt < c.count; ++attempt) {
      Reply a = Send(device, GetDevice);
      // The check needs both the 18-byte completion and the device type byte, so a short answer or
      // a wrong type each count as bad.
      bool good = a.result == TransferResult::Done(18) && a.data[1] == Usb::DeviceType;
      EXPECT_FALSE(good) << "action " << int(c.action) << " attempt " << attempt;
    }
    Reply a = Send(device, GetDevice);
    EXPECT_EQ(a.result, TransferResult::Done(18));
    EXPECT_EQ(a.data, device.Descriptors().device);
    EXPECT_EQ(Send(device, GetProduct).result.outcome, Outcome::Completed) << "other descriptors unaffected";
  }
}

TEST(Faults, ShortAndMistypedAnswersHaveTheirShape) {
  SimulatedTavra device;
  // With two one-shot rules on the same request, the first answer is the 9-byte short one and the
  // second is 18 bytes with the wrong type.
  device.Faults().Add({RequestMatch::Descriptor(Usb::DeviceType), FaultAction::ShortAnswer, 1});
  device.Faults().Add({RequestMatch::Descriptor(Usb::DeviceType), FaultAction::WrongType, 1});
  EXPECT_EQ(Send(device, GetDevice).result, TransferResult::Done(9));
  Reply mistyped = Send(device, GetDevice);
  EXPECT_EQ(mistyped.result, TransferResult::Done(18));
  EXPECT_NE(mistyped.data[1], Usb::DeviceType);
}

TEST(Faults, UnreadableStrings) {
  SimulatedTavra device;
  // A rule without a count keeps matching: all 20 attempts stall.
  device.Faults().Add({RequestMatch::Descriptor(Usb::StringType), FaultAction::Stall});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Send(device, GetProduct).result.outcome, Outcome::Stall);
  EXPECT_EQ(Send(device, GetDevice).result, TransferResult::Done(18));
}

// The failed select leaves interface 3 at alternate 0 and uses up the one-shot rule. Other
// interfaces are unaffected, and a retry then succeeds.
TEST(Faults, FailedSelectInterfaceLeavesTheAlternateSetting) {
  SimulatedTavra device = Configured();
  device.Faults().Add({RequestMatch::SetInterface(3), FaultAction::Stall, 1});
  EXPECT_EQ(device.SetInterface(3, 1, 0).outcome, Outcome::Stall);
  EXPECT_EQ(device.AlternateSetting(3), 0);
  EXPECT_EQ(device.SetInterface(4, 1, 0), TransferResult::Done(0));
  EXPECT_EQ(device.SetInterface(3, 1, 0), TransferResult::Done(0));
  EXPECT_EQ(device.AlternateSetting(3), 1);
}

TEST(Faults, StalledRateSetLeavesTheClockAndReadsStillWork) {
  SimulatedTavra device = Configured();
  // The rule stalls only the set request to clock 0x81; reads still return 48000, and the rate
  // stays unchanged.
  device.Faults().Add({RequestMatch::ClassEntity(0x81, 1, true), FaultAction::Stall});
  EXPECT_EQ(Send(device, {0x21, 1, 0, 1, 1, 0x81, 4, 0}, {0x44, 0xAC, 0, 0}).result.outcome, Outcome::Stall);
  EXPECT_EQ(Send(device, {0xA1, 1, 0, 1, 1, 0x81, 4, 0}).data, (std::vector<uint8_t>{0x80, 0xBB, 0, 0}));
  EXPECT_EQ(device.Audio().Clock().InternalRate(), 48000u);
}

TEST(Faults, NoAnswerChangesNothing) {
  SimulatedTavra device = Configured();
  // The same request as the table's {0x21, 1, 0, 1, 1, 0x80, 1, 0}: wValue 0x0100, wIndex 0x8001,
  // wLength 1.
  SetupPacket selector{0x21, 1, 0x0100, 0x8001, 1};
  device.Faults().Add({RequestMatch::Exactly(selector), FaultAction::NoAnswer, 1});
  std::vector<uint8_t> two{2};
  // NoAnswer leaves the selection at 1. The identical retry completes and selects input 2.
  EXPECT_EQ(device.ControlTransfer(selector, two, 0).outcome, Outcome::NoAnswer);
  EXPECT_EQ(device.Audio().Clock().Selection(), 1);
  EXPECT_EQ(device.ControlTransfer(selector, two, 0), TransferResult::Done(1));
  EXPECT_EQ(device.Audio().Clock().Selection(), 2);
}

// Unplug ends the request with DeviceGone and closes isochronous endpoints. Every later request,
// including SetConfiguration, reports DeviceGone, and a port reset does not revive the device.
TEST(Faults, DeviceVanishesMidRequest) {
  SimulatedTavra device = Configured();
  device.SetInterface(4, 1, 0);
  device.Faults().Add({RequestMatch::ClassEntity(0x80, 1, false), FaultAction::Unplug});
  EXPECT_EQ(Send(device, {0xA1, 1, 0, 1, 1, 0x80, 1, 0}).result.outcome, Outcome::DeviceGone);
  EXPECT_EQ(device.State(), DeviceState::Gone);
  EXPECT_TRUE(device.Isochronous().Active().empty());
  EXPECT_EQ(Send(device, GetDevice).result.outcome, Outcome::DeviceGone);
  EXPECT_EQ(device.SetConfiguration(1, 0).outcome, Outcome::DeviceGone);
  device.PortReset();
  EXPECT_EQ(device.State(), DeviceState::Gone) << "a reset does not bring it back";
}

// A port reset drops the configuration and alternate settings but keeps the clock rate set just
// before it.
TEST(Faults, PortResetUnconfigures) {
  SimulatedTavra device = Configured();
  device.SetInterface(3, 1, 0);
  Send(device, {0x21, 1, 0, 1, 1, 0x81, 4, 0}, {0x44, 0xAC, 0, 0});
  device.PortReset();
  EXPECT_EQ(device.State(), DeviceState::Unconfigured);
  EXPECT_EQ(device.Configuration(), 0);
  EXPECT_EQ(device.AlternateSetting(3), std::nullopt);
  EXPECT_EQ(device.Audio().Clock().InternalRate(), 44100u) << "the clock setting survives a bus reset";
}

// The device serves its configuration bytes as stored, broken length included, while interface 4
// can still be selected.
TEST(Variants, BrokenDescriptorsAreServedWhileTheDeviceStaysWhole) {
  TavraOptions options{.lengthDefect = LengthDefect::ZeroLength};
  SimulatedTavra device(options);
  auto config = device.Descriptors().configurations[0];
  uint16_t total = static_cast<uint16_t>(config[2] | config[3] << 8);
  Reply whole = Send(device, {0x80, 6, 0, 2, 0, 0, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8)});
  EXPECT_EQ(whole.data, config);
  device.SetConfiguration(1, 0);
  EXPECT_EQ(device.SetInterface(4, 1, 0), TransferResult::Done(0)) << "the capture interface still exists";
}

// GET_STATUS on endpoints 0x05 and 0x8F completes without any SET_INTERFACE.
TEST(Variants, ExcessEndpointsAreAllOpenByDefault) {
  SimulatedTavra device = Configured({.excessEndpoints = true});
  for (uint8_t address : {0x05, 0x8F})
    EXPECT_EQ(Send(device, {0x82, 0, 0, 0, address, 0, 2, 0}).result.outcome, Outcome::Completed);
}

}  // namespace
