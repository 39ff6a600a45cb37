// The stage of the control benchmarks: an 800 x 600 root window over the
// kit's recording window services, fixed text measures, and an 800-wide top
// control bound to it, under which a benchmark builds what it measures.
#pragma once

#include "Application/RootWindow.h"
#include "ControlBase/Control.h"
#include "FixedMeasuringRenderer.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace VN::Testing {

// A control's descriptor: `width` wide, 20 high.
inline RCPtr<LControlDescriptor> BenchDescriptor(const char16_t *name, double width) {
  RCPtr<LControlDescriptor> descriptor =
      LControlDescriptor::Create(StringT<WCHAR, char>(u"Control"), StringT<WCHAR, char>(name), nullptr);
  RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
  layout->xSizeAbs = width;
  layout->ySizeAbs = 20;
  descriptor->SetLayoutDescriptor(layout);
  return descriptor;
}

struct BenchStage {
  BenchStage() {
    services.clientRect = RectT<LONG>(0, 0, 800, 600);
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    app->AddRootWindow(root);
    root->GetScreenRect();
    top = LControl::Create<LControl>(RCPtr<LControl>(), BenchDescriptor(u"top", 800));
    top->SetRootWindow(root);
  }

  RecordingWindowServices services;
  RCPtr<LControlFactory> factory = LControlFactory::Create(StringT<WCHAR, char>(u"Bench"));
  RCPtr<TestApplication> app = TestApplication::Create(factory);
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<LControl> top;
};

}  // namespace VN::Testing
