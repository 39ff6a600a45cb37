// The product's device model over the simulated Tavra on the bus stand-in,
// with a sink that records what the model reports, in order.
#pragma once

#include <KernelFixture.h>
#include <TavraDevice.h>

#include <memory>
#include <vector>

#include "UsbDeviceStack.h"

class RecordingSink : public DeviceModelSink {
 public:
  enum class Kind { ClockChanged, FormatChanged, DeviceRateChanged, DeviceStarted };
  struct Event {
    Kind kind;
    ULONG source = 0;
    ULONG state = 0;
    ULONG rate = 0;
    bool operator==(const Event &) const = default;
  };
  static Event Clock(ULONG source, ULONG state, ULONG rate) { return {Kind::ClockChanged, source, state, rate}; }

  void OnClockChanged(const ClockSourceSelection &info, ULONG state, ULONG rate) override {
    EXPECT_EQ(info.first, 0u);
    EXPECT_EQ(info.count, 3u);
    events.push_back(Clock(info.current, state, rate));
  }
  void OnFormatChanged() override { events.push_back({Kind::FormatChanged}); }
  void OnDeviceRateChanged() override { events.push_back({Kind::DeviceRateChanged}); }
  void OnDeviceStarted() override { events.push_back({Kind::DeviceStarted}); }

  std::vector<Event> events;
};

template <Kernel::ClockMode Mode = Kernel::ClockMode::AutoAdvance,
          Kernel::DpcMode Dpc = Kernel::DpcMode::Deterministic>
class DeviceModelFixtureIn : public KernelFixture<Mode, Dpc> {
 protected:
  using KernelFixture<Mode, Dpc>::host;

  static constexpr ULONG Rate44k = 0, Rate48k = 1, Rate96k = 3;

  // The model with its sink; started unless told not to, with the control
  // log and the sink's record cleared after the start.
  void Create(Simulator::TavraOptions options = {}, bool start = true) {
    stack = std::make_unique<UsbDeviceStack>(options);
    model = std::make_unique<TavraDevice>(&stack->ref);
    model->SetSink(&sink);
    if (start) {
      ASSERT_EQ(model->Start(), STATUS_SUCCESS);
      stack->device.ClearControlLog();
      sink.events.clear();
    }
  }
  void TearDown() override {
    Release();
    KernelFixture<Mode, Dpc>::TearDown();
  }
  // Removal as the device context does it: stopped, every reference released.
  void Release() {
    if (!model) return;
    model->Stop();
    stack->ref.SetPnpState(PnpStateRemoved);
    EXPECT_TRUE(host.WaitIdle());
    model.reset();
    stack->ReleaseAndWait();
    stack.reset();
  }
  ULONG Rate() {
    ULONG id = 0, index = 0;
    return model->GetTransport().GetRate(&id, &index);
  }
  // Moves the rate in force through the transport, as the engine does.
  ULONG SetRate(ULONG index) {
    ULONG id = 0;
    model->GetRateIndex(&id);
    return model->GetTransport().SetRate(&id, index);
  }
  // The class requests the device saw, in order.
  std::vector<Simulator::SetupPacket> ClassRequests() const {
    std::vector<Simulator::SetupPacket> sent;
    for (const auto &record : stack->device.ControlLog())
      if ((record.setup.requestType & 0x60) == 0x20) sent.push_back(record.setup);
    return sent;
  }
  // GET, SET, GET of one control: 4 bytes of a clock source, 1 of the selector.
  static std::vector<Simulator::SetupPacket> GetSetGet(UCHAR entity) {
    USHORT index = static_cast<USHORT>(entity << 8 | 1);
    USHORT length = entity == 0x80 ? 1 : 4;
    return {{0xA1, 0x01, 0x0100, index, length},
            {0x21, 0x01, 0x0100, index, length},
            {0xA1, 0x01, 0x0100, index, length}};
  }
  // The data of the i-th SET among the class requests.
  std::vector<UCHAR> SetData(size_t i) const {
    for (const auto &record : stack->device.ControlLog())
      if (record.setup.requestType == 0x21 && i-- == 0) return record.data;
    return {};
  }

  RecordingSink sink;
  std::unique_ptr<UsbDeviceStack> stack;
  std::unique_ptr<TavraDevice> model;
};

using DeviceModelFixture = DeviceModelFixtureIn<>;
