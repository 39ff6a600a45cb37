// The descriptors read back through an independent walker: lengths, order,
// counts and the values the driver takes from them, for the product and for
// each variant.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <simulator/DescriptorSet.h>
#include <simulator/UsbDescriptors.h>

#include "DescriptorWalker.h"

using namespace Simulator;
using namespace SimulatorTest;

namespace {

// The walk points into the bytes, so both travel together.
struct OwnedWalk {
  std::vector<uint8_t> bytes;
  Walk walk;
};

OwnedWalk WalkOf(const TavraOptions &options) {
  // The walk is taken from w.bytes rather than from the temporary descriptor set, so its spans
  // point into storage that travels with w. The last configuration is the one walked.
  OwnedWalk w{BuildTavraDescriptors(options).configurations.back(), {}};
  w.walk = WalkConfiguration(w.bytes);
  return w;
}

// Worst-case bytes per isochronous packet at 96 kHz: samples per interval plus 2, times channels,
// times SubslotBytes. At high speed (8000 intervals a second) that is 96000 / 8000 + 2 = 14
// samples; with 8 channels and 4-byte subslots, 14 × 8 × 4 = 448 bytes.
uint16_t NeededIsoBytes(UsbSpeed speed, unsigned channels) {
  unsigned perPacket = 96000 / (speed == UsbSpeed::High ? 8000 : 1000) + 2;
  return static_cast<uint16_t>(perPacket * channels * Tavra::SubslotBytes);
}

// Byte offsets follow the USB device descriptor: 8–9 idVendor, 10–11 idProduct, 12–13 bcdDevice,
// 14 and 15 the manufacturer and product string indexes, 17 bNumConfigurations.
TEST(DescriptorLayout, DeviceDescriptorAndStrings) {
  DescriptorSet set = BuildTavraDescriptors({.bcdDevice = 0x0153});
  ASSERT_EQ(set.device.size(), 18u);
  const auto &d = set.device;
  EXPECT_EQ(d[0], 18);
  EXPECT_EQ(d[1], Usb::DeviceType);
  EXPECT_EQ(d[8] | d[9] << 8, 0x8C3F);
  EXPECT_EQ(d[10] | d[11] << 8, 0xC3D7);
  EXPECT_EQ(d[12] | d[13] << 8, 0x0153);
  EXPECT_EQ(d[17], 1);
  // Checks that bLength matches the stored size, then decodes UTF-16LE pairs from offset 2. The
  // loop stops while one byte would remain unpaired.
  auto text = [&](uint8_t index) {
    const auto &s = set.strings.at(index);
    EXPECT_EQ(s[0], s.size());
    EXPECT_EQ(s[1], Usb::StringType);
    std::u16string out;
    for (size_t i = 2; i + 1 < s.size(); i += 2) out.push_back(static_cast<char16_t>(s[i] | s[i + 1] << 8));
    return out;
  };
  EXPECT_EQ(text(d[14]), u"Zarn");
  EXPECT_EQ(text(d[15]), u"Tavra");
  // String 0 is the language list, not text, so it is compared as raw bytes.
  EXPECT_EQ(set.strings.at(0), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
}

class ProductLayout : public testing::TestWithParam<UsbSpeed> {};

// Runs once per speed. The walk must succeed, the distinct interface numbers must be exactly 0–4
// and match bNumInterfaces (header byte 4), then each interface's contents are checked.
TEST_P(ProductLayout, WalksCleanlyWithTheFixedInterfaceLayout) {
  UsbSpeed speed = GetParam();
  OwnedWalk walked = WalkOf({.speed = speed});
  const Walk &walk = walked.walk;
  // The streamed message is built only on failure, so dereferencing walk.error there is reached
  // only when it holds a value.
  ASSERT_FALSE(walk.error) << *walk.error << " at " << walk.errorOffset;
  const auto &header = walk.descriptors.front();
  EXPECT_EQ(header.type, Usb::ConfigurationType);
  auto blocks = walk.Interfaces();
  std::set<uint8_t> numbers;
  // A set counts each interface number once, although interfaces 3 and 4 appear twice, once per
  // alternate.
  for (const auto &b : blocks) numbers.insert(b.Number());
  EXPECT_EQ(numbers.size(), header.bytes[4]);
  EXPECT_EQ(numbers, (std::set<uint8_t>{0, 1, 2, 3, 4}));

  for (const auto &b : blocks) {
    // Inside an interface only interface, endpoint and their class-specific
    // descriptors; the association sits only right before interface 1.
    for (size_t i = 0; i < b.body.size(); ++i) {
      uint8_t type = b.body[i].type;
      bool beforeControl = type == Usb::InterfaceAssociationType && i + 1 == b.body.size() && b.Number() == 0;
      EXPECT_TRUE(type == Usb::CsInterfaceType || type == Usb::EndpointType || type == Usb::CsEndpointType ||
                  beforeControl)
          << "type " << int(type) << " in interface " << int(b.Number());
    }
    // bNumEndpoints (interface byte 4) must equal the endpoint descriptors actually present in
    // that interface's body.
    EXPECT_EQ(b.OfType(Usb::EndpointType).size(), b.Endpoints()) << "interface " << int(b.Number());
  }

  const InterfaceBlock *vendor = FindInterface(blocks, 0, 0);
  EXPECT_EQ(vendor->Class(), 0xFF);
  EXPECT_EQ(vendor->Endpoints(), 0);

  const InterfaceBlock *control = FindInterface(blocks, 1, 0);
  EXPECT_EQ(control->Class(), 1);
  EXPECT_EQ(control->Subclass(), 1);
  EXPECT_EQ(control->Protocol(), 0x20);
  size_t csBytes = 0;
  std::map<uint8_t, Walked> entities;
  // Sums the lengths of all class-specific descriptors and indexes every one except the header by
  // its entity ID in byte 3.
  for (const Walked &d : control->OfType(Usb::CsInterfaceType)) {
    csBytes += d.length;
    if (d.Subtype() != Audio::AcHeader) entities.emplace(d.bytes[3], d);
  }
  // The header's own total at offset 6 must equal that sum, header included.
  EXPECT_EQ(control->body.front().U16(6), csBytes);
  EXPECT_EQ(entities.at(0x81).bytes[4] & 3, 3) << "internal programmable";
  EXPECT_EQ(entities.at(0x82).bytes[4] & 3, 0) << "external";
  EXPECT_EQ(entities.at(0x83).bytes[4] & 3, 0) << "external";
  const Walked &selector = entities.at(0x80);
  EXPECT_EQ(selector.Subtype(), Audio::AcClockSelector);
  // Byte 4 of the selector is its input count (3), followed by the source IDs in order, so input 1
  // is clock 0x81.
  EXPECT_EQ(std::vector<uint8_t>(selector.bytes.begin() + 4, selector.bytes.begin() + 8),
            (std::vector<uint8_t>{3, 0x81, 0x82, 0x83}));
  EXPECT_EQ(entities.at(0x20).Subtype(), Audio::AcExtensionUnit2);
  EXPECT_EQ(entities.at(0x40).Subtype(), Audio::AcMixerUnit);

  const InterfaceBlock *midi = FindInterface(blocks, 2, 0);
  EXPECT_EQ(midi->Subclass(), 3);
  auto endpoints = midi->OfType(Usb::EndpointType);
  ASSERT_EQ(endpoints.size(), 2u);
  uint16_t midiPacket = speed == UsbSpeed::High ? 512 : 64;
  // Each bulk endpoint must be followed directly by its class-specific endpoint descriptor.
  // ASSERT_LT stops the test before indexing past the body.
  for (size_t i = 0; i < midi->body.size(); ++i) {
    if (midi->body[i].type != Usb::EndpointType) continue;
    EXPECT_EQ(midi->body[i].bytes[3], Usb::TransferBulk);
    EXPECT_EQ(midi->body[i].U16(4), midiPacket);
    ASSERT_LT(i + 1, midi->body.size());
    const Walked &cs = midi->body[i + 1];
    EXPECT_EQ(cs.type, Usb::CsEndpointType);
    EXPECT_EQ(cs.bytes[3], 2) << "two embedded jacks";
  }
  EXPECT_EQ(endpoints[0].bytes[2], 0x02);
  EXPECT_EQ(endpoints[1].bytes[2], 0x82);

  struct Stream {
    uint8_t interface, channels, endpoint;
  };
  // Alternate 0 of each streaming interface is empty. Alternate 1 carries a general descriptor
  // (byte 10 is the channel count), a format descriptor and one isochronous endpoint.
  for (Stream s : {Stream{3, 6, 0x01}, Stream{4, 8, 0x81}}) {
    const InterfaceBlock *idle = FindInterface(blocks, s.interface, 0);
    EXPECT_EQ(idle->Endpoints(), 0);
    EXPECT_TRUE(idle->body.empty());
    const InterfaceBlock *active = FindInterface(blocks, s.interface, 1);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->Subclass(), 2);
    EXPECT_EQ(active->Protocol(), 0x20);
    auto cs = active->OfType(Usb::CsInterfaceType);
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].bytes[10], s.channels);
    EXPECT_EQ(cs[1].bytes[4], 4) << "subslot";
    EXPECT_EQ(cs[1].bytes[5], 24) << "resolution";
    auto ep = active->OfType(Usb::EndpointType);
    ASSERT_EQ(ep.size(), 1u);
    EXPECT_EQ(ep[0].bytes[2], s.endpoint);
    EXPECT_EQ(ep[0].bytes[3] & 3, Usb::TransferIsochronous);
    EXPECT_EQ(ep[0].bytes[6], 1) << "bInterval";
    // Only at high speed is wMaxPacketSize held to NeededIsoBytes.
    if (speed == UsbSpeed::High) {
      EXPECT_GE(ep[0].U16(4), NeededIsoBytes(speed, s.channels));
    }
    EXPECT_EQ(active->OfType(Usb::CsEndpointType).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, ProductLayout, testing::Values(UsbSpeed::High, UsbSpeed::Full));

// The high-speed set carries a qualifier and one other-speed configuration. With its type byte set
// back to the configuration type, that configuration must match the full-speed build byte for
// byte. The full-speed build has no qualifier.
TEST(DescriptorLayout, HighSpeedDeviceAlsoDescribesFullSpeed) {
  DescriptorSet high = BuildTavraDescriptors({});
  ASSERT_EQ(high.qualifier.size(), 10u);
  ASSERT_EQ(high.otherSpeed.size(), 1u);
  EXPECT_EQ(high.otherSpeed[0][1], Usb::OtherSpeedConfigurationType);
  auto asFull = high.otherSpeed[0];
  asFull[1] = Usb::ConfigurationType;
  EXPECT_EQ(asFull, BuildTavraDescriptors({.speed = UsbSpeed::Full}).configurations[0]);
  EXPECT_TRUE(BuildTavraDescriptors({.speed = UsbSpeed::Full}).qualifier.empty());
}

TEST(DescriptorLayout, ConfigurationsAreNumberedFromOne) {
  DescriptorSet set = BuildTavraDescriptors({.configurationCount = 3});
  EXPECT_EQ(set.device[17], 3);
  ASSERT_EQ(set.configurations.size(), 3u);
  // Byte 5 is bConfigurationValue, which must run 1, 2, 3 while the vector index runs 0, 1, 2.
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(set.configurations[i][5], i + 1);
}

// In the Uac1 variant, the control interface protocol is 0 and no association precedes interface
// 1. The format descriptor has 8 channels (byte 4), 4-byte subframes (byte 5) and a rate count of
// 4 (byte 7), followed by 3-byte little-endian rates from byte 8; 44100 is stored 0x44, 0xAC,
// 0x00. The endpoint is 9 bytes long, and bit 0 of the class-specific endpoint attributes is set.
TEST(DescriptorVariants, Uac1ListsDiscreteRatesAndEndpointRateControl) {
  OwnedWalk walked = WalkOf({.audioClass = AudioClassVersion::Uac1});
  const Walk &walk = walked.walk;
  ASSERT_FALSE(walk.error) << *walk.error;
  auto blocks = walk.Interfaces();
  EXPECT_EQ(FindInterface(blocks, 1, 0)->Protocol(), 0);
  EXPECT_EQ(FindInterface(blocks, 0, 0)->OfType(Usb::InterfaceAssociationType).size(), 0u);
  const InterfaceBlock *capture = FindInterface(blocks, 4, 1);
  auto cs = capture->OfType(Usb::CsInterfaceType);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].U16(5), 0x0001) << "wFormatTag PCM";
  const Walked &format = cs[1];
  EXPECT_EQ(format.bytes[4], 8);
  EXPECT_EQ(format.bytes[5], 4);
  ASSERT_EQ(format.bytes[7], 4);
  std::vector<uint32_t> rates;
  for (size_t i = 0; i < 4; ++i)
    rates.push_back(format.bytes[8 + 3 * i] | format.bytes[9 + 3 * i] << 8 | format.bytes[10 + 3 * i] << 16);
  EXPECT_EQ(rates, (std::vector<uint32_t>{44100, 48000, 88200, 96000}));
  EXPECT_EQ(capture->OfType(Usb::EndpointType)[0].length, 9);
  EXPECT_EQ(capture->OfType(Usb::CsEndpointType)[0].bytes[3] & 1, 1);
}

// With explicit feedback, playback alternate 1 gains a second endpoint, 0x83, with attributes
// 0x11: transfer type isochronous in bits 0–1 and feedback usage in bits 4–5. bNumEndpoints then
// becomes 2.
TEST(DescriptorVariants, ExplicitFeedbackEndpoint) {
  OwnedWalk walked = WalkOf({.explicitFeedback = true});
  const Walk &walk = walked.walk;
  ASSERT_FALSE(walk.error);
  auto blocks = walk.Interfaces();
  const InterfaceBlock *playback = FindInterface(blocks, 3, 1);
  auto endpoints = playback->OfType(Usb::EndpointType);
  ASSERT_EQ(endpoints.size(), 2u);
  EXPECT_EQ(endpoints[1].bytes[2], 0x83);
  EXPECT_EQ(endpoints[1].bytes[3], 0x11);
  EXPECT_EQ(playback->Endpoints(), 2);
}

// Counts endpoint descriptors across all alternate-0 interfaces, which are open without any
// SET_INTERFACE.
TEST(DescriptorVariants, ExcessEndpointsExceedThePipeTable) {
  OwnedWalk walked = WalkOf({.excessEndpoints = true});
  const Walk &walk = walked.walk;
  ASSERT_FALSE(walk.error);
  size_t atDefault = 0;
  for (const auto &b : walk.Interfaces())
    if (b.Alternate() == 0) atDefault += b.OfType(Usb::EndpointType).size();
  EXPECT_GT(atDefault, 30u);
}

// The vendor MIDI variant uses class 0xFF with no class-specific interface descriptors: a bulk OUT
// endpoint and an interrupt IN endpoint at 0x82.
TEST(DescriptorVariants, VendorMidiInterface) {
  OwnedWalk walked = WalkOf({.midiFormat = MidiWireFormat::Vendor});
  const Walk &walk = walked.walk;
  ASSERT_FALSE(walk.error);
  auto blocks = walk.Interfaces();
  const InterfaceBlock *midi = FindInterface(blocks, 2, 0);
  EXPECT_EQ(midi->Class(), 0xFF);
  EXPECT_EQ(midi->Subclass(), 0);
  auto endpoints = midi->OfType(Usb::EndpointType);
  ASSERT_EQ(endpoints.size(), 2u);
  EXPECT_EQ(endpoints[0].bytes[3], Usb::TransferBulk);
  EXPECT_EQ(endpoints[1].bytes[2], 0x82);
  EXPECT_EQ(endpoints[1].bytes[3], Usb::TransferInterrupt);
  EXPECT_TRUE(midi->OfType(Usb::CsInterfaceType).empty());
}

TEST(DescriptorVariants, LengthDefects) {
  struct Case {
    LengthDefect defect;
    const char *error;
  } cases[] = {
      {LengthDefect::ZeroLength, "length below 2"},
      {LengthDefect::OneLength, "length below 2"},
      {LengthDefect::PastTotalLength, "runs past the end"},
  };
  // Each defect breaks one length field without changing the configuration's size, and the walker
  // names it. TotalLengthBelow9 is checked apart, by reading the field itself as 8.
  for (const Case &c : cases) {
    auto config = BuildTavraDescriptors({.lengthDefect = c.defect}).configurations[0];
    Walk walk = WalkConfiguration(config);
    ASSERT_TRUE(walk.error) << int(c.defect);
    EXPECT_EQ(*walk.error, c.error);
    EXPECT_EQ(config.size(), BuildTavraDescriptors({}).configurations[0].size()) << "same bytes, one field broken";
  }
  auto shortTotal = BuildTavraDescriptors({.lengthDefect = LengthDefect::TotalLengthBelow9}).configurations[0];
  EXPECT_EQ(shortTotal[2] | shortTotal[3] << 8, 8);
}

}  // namespace
