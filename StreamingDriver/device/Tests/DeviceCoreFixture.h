// A device core over the simulated Tavra on the bus stand-in, with the
// device model played by a test double and the product's capabilities
// applied through the core transport.
#pragma once

#include <DefaultCapabilities.h>
#include <DeviceCore.h>
#include <KernelFixture.h>
#include <KernelTestMode.h>

#include <memory>

#include "UsbDeviceStack.h"

class FakeModel : public CoreModel {
 public:
  void GetMidiLimits(ULONG *queues, ULONG *other) override { *queues = 2, *other = 2; }
  const InterfaceSelection *GetInterfaceSelection() override { return selection; }
  bool IsExternalClock() override { return external; }
  ULONG GetRateIndex(ULONG *configurationId) override {
    ULONG index = 0;
    core->GetTransport().GetRate(configurationId, &index);
    return index;
  }
  ULONG GetClockSourceIndex() override { return 0; }
  ULONG SnapSampleRate(ULONG, ULONG *configurationId) override {
    *configurationId = CapabilitiesId;
    return 1;
  }

  static constexpr ULONG CapabilitiesId = 7;
  DeviceCore *core = nullptr;
  const InterfaceSelection *selection = &DefaultInterfaceSelection;
  bool external = false;
};

// The device-core tests run in the kernel modes of their program's run: the
// stepped single DPC thread by default, and again with several DPC threads
// and with the real-time clock (KernelTestMode.h, CMakeLists.txt).
class DeviceCoreFixture : public KernelHostFixture {
 protected:
  DeviceCoreFixture() : KernelHostFixture(TestKernelMode().Options()) {}

  // A core with the product's record applied; started unless told not to.
  void Create(Simulator::TavraOptions options = {}, bool start = true, ULONG mode = 3) {
    stack = std::make_unique<UsbDeviceStack>(options);
    core = std::make_unique<DeviceCore>(&stack->ref, &model, mode);
    model.core = core.get();
    CapabilitiesRecord record;
    FillDefaultCapabilities(FakeModel::CapabilitiesId, &record);
    ASSERT_EQ(core->GetTransport().SetCapabilities(record), 0);
    if (start) {
      ASSERT_EQ(core->Start(), STATUS_SUCCESS);
    }
    stack->device.ClearControlLog();
  }
  void TearDown() override {
    if (core) core->Stop();
    Release();
    KernelHostFixture::TearDown();
  }
  // Removal as the device context does it: every reference released.
  void Release() {
    if (!core) return;
    stack->ref.SetPnpState(PnpStateRemoved);
    EXPECT_TRUE(host.WaitIdle());
    core.reset();
    stack->ReleaseAndWait();
    stack.reset();
  }
  NTSTATUS SetRate(ULONG index, ULONG id = FakeModel::CapabilitiesId) { return core->SetSampleRateIndex(id, index); }
  // Runs `call` at DISPATCH_LEVEL.
  template <typename Call>
  static void AtDispatch(Call call) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    call();
    KeLowerIrql(old);
  }

  FakeModel model;
  std::unique_ptr<UsbDeviceStack> stack;
  std::unique_ptr<DeviceCore> core;
};
