// The descriptor parser against mutated configuration descriptors from the
// simulated device: every mutation either configures or fails cleanly, never
// reads past what the device sent (AddressSanitizer watches the ASan tree)
// and leaves no pool behind. The seed is fixed, so a failure reproduces.
#include <KernelFixture.h>
#include <gtest/gtest.h>
#include <simulator/DescriptorMutator.h>

#include "UsbDeviceStack.h"
#include "UsbPipeLayer.h"

namespace {

class UsbDescriptorFuzzTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {};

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

}  // namespace
