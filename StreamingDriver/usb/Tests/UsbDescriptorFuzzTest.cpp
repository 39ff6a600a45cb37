// The descriptor parser against mutated configuration descriptors from the
// simulated device: every mutation either configures or fails cleanly, never
// reads past what the device sent (AddressSanitizer watches the ASan tree)
// and leaves no pool behind. A layer that configures then runs what the
// device core would do with the pipes it found: MIDI IN, MIDI OUT appends and
// flushes, and a short isochronous start and stop. The seed is fixed, so a
// failure reproduces.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <KernelFixture.h>
#include <gtest/gtest.h>
#include <simulator/DescriptorMutator.h>

#include "UsbDeviceStack.h"
#include "UsbLayerExercise.h"
#include "PoolTags.h"
#include "UsbPipeLayer.h"

namespace {

class UsbDescriptorFuzzTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {
 protected:
  void Exercise(UsbPipeLayer &layer) {
    EXPECT_TRUE(MidiPipesHoldAPacket(layer));
    EXPECT_EQ(ExerciseConfiguredLayer(layer, host), STATUS_SUCCESS);
  }
};

TEST_F(UsbDescriptorFuzzTest, MutatedDescriptorsConfigureOrFailCleanly) {
  Simulator::TavraOptions options;
  Simulator::DescriptorMutator mutator(20261212);
  auto mutations = mutator.Generate(Simulator::BuildTavraDescriptors(options), 200);
  int configured = 0;
  for (const Simulator::Mutation &m : mutations) {
    SCOPED_TRACE(testing::Message() << "mutation " << static_cast<int>(m.kind) << " at " << m.offset);
    UsbDeviceStack stack(options, m.descriptors);
    UsbPipeLayer layer(&stack.ref);
    NTSTATUS status = layer.Configure(&DefaultInterfaceSelection);
    if (NT_SUCCESS(status)) {
      ++configured;
      EXPECT_LE(layer.PipeCount(), MaxPipes);
      Exercise(layer);
    } else {
      EXPECT_TRUE(status == STATUS_DEVICE_DATA_ERROR || status == STATUS_INSUFFICIENT_RESOURCES ||
                  status == STATUS_UNSUCCESSFUL || status == STATUS_INVALID_PARAMETER)
          << std::hex << status;
    }
    layer.Close();
  }
  // Most mutations break the structure; some (changed bytes) still configure.
  EXPECT_GT(configured, 0);
  EXPECT_LT(configured, static_cast<int>(mutations.size()));
}

// The Tavra's descriptors with every descriptor of `endpoint` edited.
template <typename Edit>
Simulator::DescriptorSet WithEndpoint(const Simulator::TavraOptions &options, uint8_t endpoint, Edit edit) {
  Simulator::DescriptorSet descriptors = Simulator::BuildTavraDescriptors(options);
  std::vector<uint8_t> &c = descriptors.configurations.back();
  bool found = false;
  for (size_t at = 0; at + 7 <= c.size() && c[at] != 0; at += c[at])
    if (c[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && c[at + 2] == endpoint) {
      edit(&c[at]);
      found = true;
    }
  EXPECT_TRUE(found) << "no endpoint " << std::hex << int{endpoint};
  return descriptors;
}

Simulator::DescriptorSet WithPacketSize(const Simulator::TavraOptions &options, uint8_t endpoint, uint16_t size) {
  return WithEndpoint(options, endpoint, [size](uint8_t *d) {
    d[4] = static_cast<uint8_t>(size), d[5] = static_cast<uint8_t>(size >> 8);
  });
}

// The byte mutations rarely land on a MIDI endpoint's wMaxPacketSize, so the
// sizes around one packet are set on purpose, on the OUT and the IN endpoint.
TEST_F(UsbDescriptorFuzzTest, MidiEndpointsSmallerThanOnePacketAreLeftOut) {
  Simulator::TavraOptions options;
  for (uint8_t endpoint : {Simulator::Tavra::MidiOutEndpoint, Simulator::Tavra::MidiInEndpoint})
    for (uint16_t size : {0, 1, 3, 4, 5, 7}) {
      SCOPED_TRACE(testing::Message() << "endpoint " << std::hex << int{endpoint} << std::dec << " size " << size);
      UsbDeviceStack stack(options, WithPacketSize(options, endpoint, size));
      UsbPipeLayer layer(&stack.ref);
      ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
      bool listed = false;
      for (ULONG i = 0; i < layer.PipeCount(); ++i) listed |= layer.Pipe(i)->info.EndpointAddress == endpoint;
      EXPECT_EQ(listed, size >= 4);
      Exercise(layer);
      layer.Close();
    }
}

// The playback endpoint's wMaxPacketSize sizes its transfer buffers: no
// packet carries more frames than it holds (the buffer checks of the bus and
// the verifier watch), and one that holds no frame refuses to stream. A
// packet of 48 kHz at high speed carries up to 7 frames.
TEST_F(UsbDescriptorFuzzTest, PlaybackPacketsStayWithinTheEndpointsPacketSize) {
  Simulator::TavraOptions options;
  const uint16_t frameBytes = Simulator::Tavra::PlaybackChannels * Simulator::Tavra::SubslotBytes;
  struct Case {
    uint16_t frames;
    NTSTATUS start;
  } cases[] = {{0, STATUS_DEVICE_DATA_ERROR}, {1, STATUS_SUCCESS}, {6, STATUS_SUCCESS}, {7, STATUS_SUCCESS}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames");
    UsbDeviceStack stack(options, WithPacketSize(options, Simulator::Tavra::PlaybackEndpoint,
                                                 static_cast<uint16_t>(c.frames * frameBytes)));
    UsbPipeLayer layer(&stack.ref);
    ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
    layer.ApplyClockRate(48000, true);
    layer.SetBufferFrames(1);
    EXPECT_EQ(layer.StartIso(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), c.start);
    host.StepBy(5 * Ms);
    layer.StopIso();
    layer.Close();
  }
}

// A MIDI OUT send the device never answers (it NAKs every try on an
// endpoint it does not serve) ends cancelled when the layer closes, whether
// or not MIDI IN ran: it must not complete later into the freed pipe table.
TEST_F(UsbDescriptorFuzzTest, MidiOutSendsTheDeviceNeverAnswersEndWhenTheLayerCloses) {
  Simulator::TavraOptions options;
  for (bool midiIn : {false, true}) {
    SCOPED_TRACE(midiIn ? "with MIDI IN" : "without MIDI IN");
    UsbDeviceStack stack(options, WithEndpoint(options, Simulator::Tavra::MidiOutEndpoint, [](uint8_t *d) {
                           d[2] = 0x03;  // an OUT address the device does not serve
                         }));
    UsbPipeLayer layer(&stack.ref);
    ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
    if (midiIn) {
      ASSERT_EQ(layer.StartMidiIn([](PVOID, ULONG, const UCHAR *, ULONG) {}, nullptr), STATUS_SUCCESS);
    }
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    const UCHAR packet[4] = {0x09, 0x90, 0x40, 0x7F};
    layer.SendMidiPackets(packet, 0);
    layer.FlushMidiOut();
    KeLowerIrql(old);
    host.StepBy(2 * Ms);
    EXPECT_GE(host.GetPool().Usage(TransferObjectTag).liveBlocks, 1u);
    layer.Close();
    EXPECT_EQ(host.GetPool().Usage(TransferObjectTag).liveBlocks, 0u);
  }
}

// The configuration fuzz target's seeds, the inputs of its findings among
// them, run the target's sequence here too, where the fixture checks the
// pool and the verifier: a playback endpoint too small for the rate, a
// MIDI OUT endpoint the device never answers, isochronous transfers the bus
// refuses at once (their completion resubmitted them until the stack ran
// out).
TEST_F(UsbDescriptorFuzzTest, FuzzSeedsConfigureOrFailCleanly) {
  Simulator::TavraOptions options;
  size_t seeds = 0;
  for (const auto &entry : std::filesystem::directory_iterator(TAVRA_USB_CONFIGURATION_SEEDS)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    Simulator::DescriptorSet descriptors = Simulator::BuildTavraDescriptors(options);
    descriptors.configurations.back().assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    UsbDeviceStack stack(options, descriptors);
    UsbPipeLayer layer(&stack.ref);
    if (NT_SUCCESS(layer.Configure(&DefaultInterfaceSelection))) {
      EXPECT_TRUE(MidiPipesHoldAPacket(layer));
      ExerciseConfiguredLayer(layer, host);
    }
    layer.Close();
    ++seeds;
  }
  EXPECT_GE(seeds, 3u);
}

}  // namespace
