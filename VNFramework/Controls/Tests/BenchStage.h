// The stage of the control benchmarks: an active root window of the given
// size over the kit's recording window services, fixed text measures, a
// factory that knows "Control", and a top control filling the window as the
// root control, under which a benchmark builds what it measures.
#pragma once

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlFixture.h"
#include "FixedMeasuringRenderer.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace VN::Testing {

struct BenchStage {
  explicit BenchStage(LONG width = 800, LONG height = 600) {
    services.clientRect = RectT<LONG>(0, 0, width, height);
    services.active = true;
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    factory->RegisterControlCreateFunction(LControl::String(u"Control"), &LControl::Create<LControl>);
    app->AddRootWindow(root);
    root->GetScreenRect();
    top = LControl::Create<LControl>(RCPtr<LControl>(),
                                     ControlFixture::Descriptor(u"top", ControlFixture::At(0, 0, width, height)));
    root->SetRootControl(top);
  }

  // Drops the window's invalid region and the recording window's call log,
  // which would otherwise grow with every step.
  void DropStepRecords() {
    RectRegion taken;
    root->TakeInvalidRegion(taken);
    services.calls.clear();
  }

  RecordingWindowServices services;
  RCPtr<LControlFactory> factory = LControlFactory::Create(LControl::String(u"Bench"));
  RCPtr<TestApplication> app = TestApplication::Create(factory);
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<LControl> top;
};

}  // namespace VN::Testing
