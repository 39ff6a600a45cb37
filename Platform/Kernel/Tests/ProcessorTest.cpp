// Processor features and the extended processor state, as a driver sees them
// on Windows: features imply the ones they build on, an unknown feature is
// absent, saves nest and are restored innermost first, and a save covers
// only the state components it names.
#include <kernel/Verifier.h>

#include "KernelFixture.h"

namespace {

using ProcessorTest = KernelFixture<>;

TEST_F(ProcessorTest, FeaturesImplyWhatTheyBuildOn) {
  struct Case {
    ULONG feature;
    ULONG implies;
  } cases[] = {
      {PF_AVX2_INSTRUCTIONS_AVAILABLE, PF_AVX_INSTRUCTIONS_AVAILABLE},
      {PF_AVX_INSTRUCTIONS_AVAILABLE, PF_XSAVE_ENABLED},
      {PF_AVX_INSTRUCTIONS_AVAILABLE, PF_SSSE3_INSTRUCTIONS_AVAILABLE},
  };
  for (const Case &c : cases) {
    if (ExIsProcessorFeaturePresent(c.feature)) {
      EXPECT_TRUE(ExIsProcessorFeaturePresent(c.implies)) << c.feature;
    }
  }
  EXPECT_FALSE(ExIsProcessorFeaturePresent(0xFFFF));
}

TEST_F(ProcessorTest, SavesNestAndCoverTheComponentsTheyName) {
  XSTATE_SAVE outer, inner;
  EXPECT_EQ(KeSaveExtendedProcessorState(0, &outer), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_AVX, nullptr), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &outer), STATUS_SUCCESS);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  ASSERT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_AVX | 1, &inner), STATUS_SUCCESS);
  KernelVerifierExtendedStateUse(XSTATE_MASK_AVX);
  KeRestoreExtendedProcessorState(&inner);
  KeLowerIrql(old);
  KernelVerifierExtendedStateUse(XSTATE_MASK_AVX);
  KeRestoreExtendedProcessorState(&outer);
  EXPECT_EQ(host.GetVerifier().Faults(), 0u);
}

}  // namespace
