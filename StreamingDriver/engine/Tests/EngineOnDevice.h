// The stream engine bound to the product's device model, started against the
// simulated Tavra, as the device context runs it; the clock and DPC modes are
// the test's. Render and capture owners play a ramp through the device's
// loopback and compare what comes back.
#pragma once

#include <memory>
#include <vector>

#include "DeviceModelFixture.h"
#include "EngineDoubles.h"
#include "RampTrip.h"

template <Kernel::ClockMode Mode, Kernel::DpcMode Dpc>
class EngineOnDevice : public DeviceModelFixtureIn<Mode, Dpc> {
 protected:
  static constexpr ULONG Period = 64;
  using Base = DeviceModelFixtureIn<Mode, Dpc>;
  using Base::host;
  using Base::model;
  using Base::stack;

  // The device context's part: the engine bound to the started model, with
  // the capture callback delay it loads.
  void SetUp() override {
    this->Create();
    model->SetCaptureCallbackDelay(1);
    engine = std::make_unique<StreamEngine>(&model->GetTransport());
    engine->SetListener(&listener);
  }
  void TearDown() override {
    capture.reset();
    render.reset();
    engine.reset();
    Base::TearDown();
  }

  using Base::RunFor;

  // The recorded frames of channels 0-1 against the played ramp.
  RoundTrip Compare() const { return CompareRamp(capture->Recorded()); }
  // At 48 kHz, well past the rate change's 8 ms.
  void StartLoopback() {
    ULONG id = 0;
    ASSERT_EQ(engine->SetSampleRate(&id, Base::Rate48k), 48000u);
    RunFor(20 * Base::Ms);
    stack->device.IsoAudio().SetLoopback(true);
    render = std::make_unique<RenderOwner>(*engine, 0, 2, Period, [](ULONG c, ULONG f) {
      return Simulator::IsochronousAudio::RampSample(c, f);
    });
    capture = std::make_unique<CaptureOwner>(*engine, 0, 2, Period);
    ASSERT_EQ(render->formatResult, S_OK);
    ASSERT_EQ(capture->formatResult, S_OK);
  }

  std::unique_ptr<StreamEngine> engine;
  RecordingListener listener;
  std::unique_ptr<RenderOwner> render;
  std::unique_ptr<CaptureOwner> capture;
};
