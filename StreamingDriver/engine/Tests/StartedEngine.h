// The stream engine on the product's device model, started against the
// simulated Tavra at 48 kHz and given 20 ms to settle, as the benchmarks
// that compare against it run it. `run(engine, stack)` streams; afterwards
// the device stops and leaves the bus.
#pragma once

#include <benchmark/benchmark.h>

#include <StreamEngine.h>
#include <TavraDevice.h>
#include <kernel/Host.h>
#include <kernel/Timeline.h>

#include "UsbDeviceStack.h"

template <typename Run>
void RunOnStartedEngine(benchmark::State &state, Kernel::InProcessHost &host, Run run) {
  constexpr ULONG Rate48kIndex = 1;
  UsbDeviceStack stack;
  TavraDevice model(&stack.ref);
  if (!NT_SUCCESS(model.Start())) {
    state.SkipWithError("the device did not start");
    return;
  }
  model.SetCaptureCallbackDelay(1);
  {
    StreamEngine engine(&model.GetTransport());
    ULONG id = 0;
    engine.SetSampleRate(&id, Rate48kIndex);
    host.StepBy(20 * Kernel::TimeUnitsPerMillisecond);
    run(engine, stack);
  }
  model.Stop();
  stack.ref.SetPnpState(PnpStateRemoved);
  host.WaitIdle();
}
