// The descriptor parser against mutated configuration descriptors from the
// simulated device: every mutation either configures or fails cleanly, never
// reads past what the device sent (AddressSanitizer watches the ASan tree)
// and leaves no pool behind. A layer that configures then runs what the
// device core would do with the pipes it found: MIDI IN, MIDI OUT appends and
// flushes, and a short isochronous start and stop. The seed is fixed, so a
// failure reproduces.
#include <KernelFixture.h>
#include <gtest/gtest.h>
#include <simulator/DescriptorMutator.h>

#include "UsbDeviceStack.h"
#include "UsbPipeLayer.h"

namespace {

class UsbDescriptorFuzzTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {
 protected:
  static void IgnoreMidiIn(PVOID, ULONG, const UCHAR *, ULONG) {}
  static void IgnoreIsoIn(PVOID, ULONG, ULONG, ULONG, const UCHAR *, ULONG, ULONG, LONG) {}

  // A MIDI pipe too small for a packet is never in the table.
  static void ExpectUsableMidiPipes(const UsbPipeLayer &layer) {
    for (ULONG i = 0; i < layer.PipeCount(); ++i) {
      if (layer.Pipe(i)->format.isMidi) {
        EXPECT_GE(layer.Pipe(i)->info.MaximumPacketSize, 4u);
      }
    }
  }

  void Exercise(UsbPipeLayer &layer) {
    ExpectUsableMidiPipes(layer);
    EXPECT_EQ(layer.StartMidiIn(&IgnoreMidiIn, nullptr), STATUS_SUCCESS);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // Enough packets to fill a small transfer several times over.
    const UCHAR packet[4] = {0x09, 0x90, 0x40, 0x7F};
    for (ULONG i = 0; i < 40; ++i) layer.SendMidiPackets(packet, i % 2);
    layer.FlushMidiOut();
    layer.SendMidiPackets(packet, 0);
    KeLowerIrql(old);
    layer.ApplyClockRate(48000, true);
    layer.SetBufferFrames(1);
    if (NT_SUCCESS(layer.StartIso(nullptr, nullptr, nullptr, &IgnoreIsoIn, nullptr, nullptr, nullptr)))
      host.StepBy(5 * Ms);
    layer.StopIso();
    layer.StopMidiIn();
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

// The byte mutations rarely land on a MIDI endpoint's wMaxPacketSize, so the
// sizes around one packet are set on purpose, on the OUT and the IN endpoint.
TEST_F(UsbDescriptorFuzzTest, MidiEndpointsSmallerThanOnePacketAreLeftOut) {
  Simulator::TavraOptions options;
  for (uint8_t endpoint : {Simulator::Tavra::MidiOutEndpoint, Simulator::Tavra::MidiInEndpoint})
    for (uint16_t size : {0, 1, 3, 4, 5, 7}) {
      SCOPED_TRACE(testing::Message() << "endpoint " << std::hex << int{endpoint} << std::dec << " size " << size);
      Simulator::DescriptorSet descriptors = Simulator::BuildTavraDescriptors(options);
      std::vector<uint8_t> &c = descriptors.configurations.back();
      bool found = false;
      for (size_t at = 0; at + 7 <= c.size() && c[at] != 0; at += c[at])
        if (c[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && c[at + 2] == endpoint) {
          c[at + 4] = static_cast<uint8_t>(size), c[at + 5] = static_cast<uint8_t>(size >> 8);
          found = true;
        }
      ASSERT_TRUE(found);
      UsbDeviceStack stack(options, descriptors);
      UsbPipeLayer layer(&stack.ref);
      ASSERT_EQ(layer.Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
      bool listed = false;
      for (ULONG i = 0; i < layer.PipeCount(); ++i) listed |= layer.Pipe(i)->info.EndpointAddress == endpoint;
      EXPECT_EQ(listed, size >= 4);
      Exercise(layer);
      layer.Close();
    }
}

}  // namespace
