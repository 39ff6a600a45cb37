// The USB layer's configuration side against the simulated Tavra on the bus
// stand-in: descriptors, the configuration, the pipe table and its formats.
#include <string>

#include <KernelFixture.h>
#include <gtest/gtest.h>

#include "UsbDeviceStack.h"
#include "UsbPipeLayer.h"

using Simulator::FaultAction;
using Simulator::FaultRule;
using Simulator::LengthDefect;
using Simulator::RequestMatch;
using Simulator::TavraOptions;

namespace {

// Copies UTF-16 code units up to the first zero, ignoring bLength, so the string must be
// zero-terminated. A string left empty gives u"".
std::u16string Text(const USB_STRING_DESCRIPTOR *s) {
  std::u16string text;
  for (const WCHAR *c = s->bString; *c != 0; ++c) text += *c;
  return text;
}

class UsbConfigurationTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {};

// Beyond the descriptors and strings, configuring selects alternate setting 1 on streaming
// interfaces 3 and 4.
TEST_F(UsbConfigurationTest, ConfiguresTheTavraWithItsInterfacesEndpointsAndFormats) {
  UsbDeviceStack stack;
  UsbPipeLayer layer(&stack.ref);
  ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);

  const USB_DEVICE_DESCRIPTOR *d = layer.DeviceDescriptor();
  EXPECT_EQ(d->idVendor, 0x8C3F);
  EXPECT_EQ(d->idProduct, 0xC3D7);
  EXPECT_EQ(d->bcdDevice, 0x1234);
  EXPECT_EQ(Text(layer.ManufacturerString()), u"Zarn");
  EXPECT_EQ(Text(layer.ProductString()), u"Tavra");
  EXPECT_TRUE(layer.IsHighSpeed());
  EXPECT_EQ(layer.PacketsPerSecond(), 8000u);
  EXPECT_TRUE(layer.HasAudioStreaming());
  EXPECT_TRUE(layer.HasMidi());
  EXPECT_EQ(stack.device.AlternateSetting(3), 1);
  EXPECT_EQ(stack.device.AlternateSetting(4), 1);

  struct Expected {
    UCHAR endpoint;
    ULONG interfaceNumber, channels, channelBase, isMidi, hasFormat;
    bool buffers;
  };
  // In table order: MIDI OUT and IN on interface 2, which have neither buffers nor a format. Then
  // playback 0x01 on interface 3 with 6 channels, and capture 0x81 on interface 4 with 8 channels,
  // both 24-bit in 4-byte subframes.
  const Expected expected[] = {
      {0x02, 2, 0, 0, 1, 0, false},
      {0x82, 2, 0, 0, 1, 0, false},
      {0x01, 3, 6, 0, 0, 1, true},
      {0x81, 4, 8, 0, 0, 1, true},
  };
  ASSERT_EQ(layer.PipeCount(), std::size(expected));
  for (ULONG i = 0; i < layer.PipeCount(); ++i) {
    const UsbPipe *p = layer.Pipe(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(p->info.EndpointAddress, expected[i].endpoint);
    EXPECT_EQ(p->interfaceNumber, expected[i].interfaceNumber);
    EXPECT_EQ(p->format.channels, expected[i].channels);
    EXPECT_EQ(p->channelBase, expected[i].channelBase);
    EXPECT_EQ(p->format.isMidi, expected[i].isMidi);
    EXPECT_EQ(p->format.hasFormat, expected[i].hasFormat);
    EXPECT_EQ(p->bufferBase != nullptr, expected[i].buffers);
    if (p->format.hasFormat) {
      EXPECT_EQ(p->format.subframeSize, 4u);
      EXPECT_EQ(p->format.bitResolution, 24u);
    }
  }
  EXPECT_EQ(layer.InStreamCount(), 1u);
  EXPECT_EQ(layer.OutStreamCount(), 1u);
  // The capture pipe is the master.
  EXPECT_EQ(layer.FindMasterPipe()->info.EndpointAddress, 0x81);

  // Close returns the device to the unconfigured state and empties the pipe table.
  EXPECT_EQ(layer.Close(), STATUS_SUCCESS);
  EXPECT_EQ(stack.device.State(), Simulator::DeviceState::Unconfigured);
  EXPECT_EQ(layer.PipeCount(), 0u);
}

TEST_F(UsbConfigurationTest, AppliesTheSameSelectionOnlyOnceAndReconfiguresFromAnEmptyTable) {
  UsbDeviceStack stack;
  UsbPipeLayer layer(&stack.ref);
  ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
  // The control-request count is taken here; applying the same selection again sends no request at
  // all.
  size_t requests = stack.device.ControlLog().size();
  EXPECT_EQ(layer.SetInterfaces(&DefaultInterfaceSelection), STATUS_SUCCESS);
  EXPECT_EQ(stack.device.ControlLog().size(), requests);

  // A null selection puts interface 3 back to alternate 0 and leaves no IN stream.
  EXPECT_EQ(layer.SetInterfaces(nullptr), STATUS_SUCCESS);
  EXPECT_EQ(stack.device.AlternateSetting(3), 0);
  EXPECT_EQ(layer.InStreamCount(), 0u);

  ASSERT_EQ(layer.Close(), STATUS_SUCCESS);
  // After Close, configuring again rebuilds the same four pipes from the empty table.
  ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
  EXPECT_EQ(layer.PipeCount(), 4u);
  layer.Close();
}

struct VariantCase {
  const char *name;
  TavraOptions options;
  NTSTATUS status;
  ULONG pipes;
};

class UsbConfigurationVariantTest : public UsbConfigurationTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(UsbConfigurationVariantTest, ConfiguresOrRefusesEachVariant) {
  UsbDeviceStack stack(GetParam().options);
  UsbPipeLayer layer(&stack.ref);
  EXPECT_EQ(layer.Configure(&DefaultInterfaceSelection), GetParam().status);
  EXPECT_EQ(layer.PipeCount(), GetParam().pipes);
  layer.Close();
}

TavraOptions With(LengthDefect defect) {
  TavraOptions o;
  o.lengthDefect = defect;
  return o;
}

// Excess endpoints still configure, giving 30 pipes, and explicit feedback adds a fifth pipe. Each
// descriptor-length defect is refused with a device data error and leaves the table empty.
INSTANTIATE_TEST_SUITE_P(
    Variants, UsbConfigurationVariantTest,
    ::testing::Values(VariantCase{"FullSpeed", {.speed = Simulator::UsbSpeed::Full}, STATUS_SUCCESS, 4},
                      VariantCase{"ExcessEndpoints", {.excessEndpoints = true}, STATUS_SUCCESS, 30},
                      VariantCase{"ExplicitFeedback", {.explicitFeedback = true}, STATUS_SUCCESS, 5},
                      VariantCase{"Uac1", {.audioClass = Simulator::AudioClassVersion::Uac1}, STATUS_SUCCESS, 4},
                      VariantCase{"TotalLengthBelow9", With(LengthDefect::TotalLengthBelow9), STATUS_DEVICE_DATA_ERROR,
                                  0},
                      VariantCase{"ZeroLength", With(LengthDefect::ZeroLength), STATUS_DEVICE_DATA_ERROR, 0},
                      VariantCase{"OneLength", With(LengthDefect::OneLength), STATUS_DEVICE_DATA_ERROR, 0},
                      VariantCase{"PastTotalLength", With(LengthDefect::PastTotalLength), STATUS_DEVICE_DATA_ERROR, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The feedback endpoint 0x83 is marked as feedback and gets buffers, but no audio format.
TEST_F(UsbConfigurationTest, FeedbackEndpointGetsBuffersButNoFormat) {
  UsbDeviceStack stack({.explicitFeedback = true});
  UsbPipeLayer layer(&stack.ref);
  ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
  const UsbPipe *feedback = nullptr;
  for (ULONG i = 0; i < layer.PipeCount(); ++i)
    if (layer.Pipe(i)->info.EndpointAddress == 0x83) feedback = layer.Pipe(i);
  ASSERT_NE(feedback, nullptr);
  EXPECT_TRUE(feedback->format.isFeedback);
  EXPECT_FALSE(feedback->format.hasFormat);
  EXPECT_NE(feedback->bufferBase, nullptr);
  layer.Close();
}

TEST_F(UsbConfigurationTest, RetriesMistypedDescriptorsElevenTimesAndKeepsUnreadableStringsEmpty) {
  struct Case {
    uint32_t wrongAnswers;
    NTSTATUS status;
  };
  // Ten wrongly typed answers to the device-descriptor request still end in success, while eleven
  // fail the configuration. So the layer asks at most eleven times.
  for (Case c : {Case{10, STATUS_SUCCESS}, Case{11, STATUS_DEVICE_DATA_ERROR}}) {
    UsbDeviceStack stack;
    stack.device.Faults().Add(
        {RequestMatch::Descriptor(USB_DEVICE_DESCRIPTOR_TYPE), FaultAction::WrongType, c.wrongAnswers});
    // Every string request stalls, yet configuration succeeds and the product string stays empty.
    stack.device.Faults().Add({RequestMatch::Descriptor(USB_STRING_DESCRIPTOR_TYPE), FaultAction::Stall});
    UsbPipeLayer layer(&stack.ref);
    EXPECT_EQ(layer.Configure(&DefaultInterfaceSelection), c.status) << c.wrongAnswers;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(Text(layer.ProductString()), u"");
    }
    layer.Close();
  }
}

}  // namespace
