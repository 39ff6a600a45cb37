// libFuzzer entry for the driver's configuration: the input is the
// configuration descriptor (wTotalLength and all) that the simulated Tavra
// sends on the USB bus stand-in; the USB layer configures from it and, when
// it does, starts MIDI IN, sends and flushes MIDI OUT and runs isochronous
// streaming briefly. A configuration either succeeds with usable pipes or
// fails with one of the layer's errors, and leaves no pool behind (nor a
// verifier fault, in a tree with the verifier). Half the
// mutations are the simulator's descriptor mutator's (lengths, types,
// truncation, duplicates), which keep the descriptors nearly well formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <kernel/Host.h>
#include <simulator/DescriptorMutator.h>

#include "UsbDeviceStack.h"
#include "UsbLayerExercise.h"
#include "UsbPipeLayer.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

Kernel::InProcessHost &Host() {
  static Kernel::InProcessHost host{Kernel::HostOptions{}};
  return host;
}

const Simulator::TavraOptions kOptions{};

const Simulator::DescriptorSet &Base() {
  static const Simulator::DescriptorSet base = Simulator::BuildTavraDescriptors(kOptions);
  return base;
}

size_t LivePoolBlocks() {
  size_t blocks = 0;
  for (const auto &[tag, usage] : Host().GetPool().Usage()) blocks += usage.liveBlocks;
  return blocks;
}

void Require(bool condition, const char *broken) {
  if (condition) return;
  std::fprintf(stderr, "UsbConfigurationFuzz: %s\n", broken);
  std::abort();
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  // The simulator's mutator needs a configuration header and a descriptor.
  if (seed % 2 || size < sizeof(USB_CONFIGURATION_DESCRIPTOR) || data[0] < sizeof(USB_CONFIGURATION_DESCRIPTOR))
    return LLVMFuzzerMutate(data, size, maxSize);
  Simulator::DescriptorSet set = Base();
  set.configurations.back().assign(data, data + size);
  Simulator::DescriptorMutator mutator(seed);
  const auto kind = static_cast<Simulator::MutationKind>(seed / 2 % Simulator::MutationKindCount);
  try {
    const Simulator::Mutation mutation = mutator.Apply(set, kind);
    const std::vector<uint8_t> &mutated = mutation.descriptors.configurations.back();
    if (mutated.size() <= maxSize) {
      std::memcpy(data, mutated.data(), mutated.size());
      return mutated.size();
    }
  } catch (const std::invalid_argument &) {
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Kernel::InProcessHost &host = Host();
  const size_t poolBefore = LivePoolBlocks();
  Simulator::DescriptorSet descriptors = Base();
  descriptors.configurations.back().assign(data, data + size);
  {
    UsbDeviceStack stack(kOptions, descriptors);
    UsbPipeLayer layer(&stack.ref);
    const NTSTATUS status = layer.Configure(&DefaultInterfaceSelection);
    if (NT_SUCCESS(status)) {
      Require(layer.PipeCount() <= MaxPipes, "more pipes than the table holds");
      Require(MidiPipesHoldAPacket(layer), "a MIDI pipe smaller than a packet");
      ExerciseConfiguredLayer(layer, host);
    } else {
      Require(status == STATUS_DEVICE_DATA_ERROR || status == STATUS_INSUFFICIENT_RESOURCES ||
                  status == STATUS_UNSUCCESSFUL || status == STATUS_INVALID_PARAMETER,
              "a configuration error the layer does not report");
    }
    layer.Close();
  }
  Require(host.WaitIdle(), "the kernel does not come to rest");
  Require(LivePoolBlocks() == poolBefore, "pool left allocated");
  for (const Kernel::VerifierReport &report : host.GetVerifier().Reports())
    if (report.rule != Kernel::VerifierRule::InjectedFailure)
      Require(false, (std::string(Kernel::VerifierRuleName(report.rule)) + ": " + report.text).c_str());
  return 0;
}
