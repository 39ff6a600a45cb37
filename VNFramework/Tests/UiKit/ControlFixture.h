// What the control tests share: an application with a fixed measuring
// renderer, a root window over a recording OS window whose client area is
// 640 x 480 at (100, 50) on the screen, and controls made from descriptors
// built in the test (class "Control", the base control); optionally a
// framework string table for the application.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "FixedMeasuringRenderer.h"
#include "KitLooks.h"
#include "RecordingControl.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace VN::Testing {

using String = StringT<WCHAR, char>;
using Configure = std::function<void(LLayoutDescriptor &)>;

class ControlFixture : public testing::Test {
 public:
  // A descriptor of class "Control" whose layout `configure` sets.
  static RCPtr<LControlDescriptor> Descriptor(const char16_t *name, const Configure &configure = nullptr) {
    RCPtr<LControlDescriptor> descriptor = LControlDescriptor::Create(String(u"Control"), String(name), nullptr);
    RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    if (configure) configure(*layout);
    descriptor->SetLayoutDescriptor(layout);
    return descriptor;
  }

  // A layout at (x, y) of that size.
  static Configure At(double x, double y, double width, double height, bool clipToParent = true) {
    return [=](LLayoutDescriptor &l) {
      l.xPositionAbs = x;
      l.yPositionAbs = y;
      l.xSizeAbs = width;
      l.ySizeAbs = height;
      l.clipToParent = clipToParent;
    };
  }

 protected:
  ControlFixture() : ControlFixture(RCPtr<LStringTable>()) {}
  // An application with that framework string table (may be null).
  explicit ControlFixture(const RCPtr<LStringTable> &frameworkStrings)
      : app(TestApplication::Create(factory, frameworkStrings)) {
    services.clientRect = RectT<LONG>(100, 50, 640, 480);
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    factory->RegisterControlCreateFunction(String(u"Control"), &LControl::Create<LControl>);
    app->AddRootWindow(root);
    root->GetScreenRect();
  }
  ~ControlFixture() override { app->RemoveRootWindow(root); }

  // A created control under `parent` (may be empty).
  static RCPtr<LControl> Make(const RCPtr<LControl> &parent, const char16_t *name,
                              const Configure &configure = nullptr) {
    return LControl::Create<LControl>(parent, Descriptor(name, configure));
  }

  // A created RecordingControl under `parent` with one grey solid look.
  static RCPtr<LControl> MakeRecording(const RCPtr<LControl> &parent, const char16_t *name,
                                       const Configure &configure = nullptr) {
    RCPtr<LControl> control = LControl::Create<RecordingControl>(parent, Descriptor(name, configure));
    AddSolidLook(*control, SolidLook(0xFF808080), 1.0f);
    return control;
  }

  // A top-level control of 300 x 200 bound to the root window.
  RCPtr<LControl> MakeTop(const Configure &configure = nullptr) {
    RCPtr<LControl> top = Make(RCPtr<LControl>(), u"top", [&](LLayoutDescriptor &l) {
      l.xSizeAbs = 300;
      l.ySizeAbs = 200;
      if (configure) configure(l);
    });
    top->SetRootWindow(root);
    return top;
  }

  // Takes the root window's invalid region, coalesced, as
  // "left top right bottom" lines.
  std::vector<std::string> TakeInvalid() {
    RectRegion taken;
    root->TakeInvalidRegion(taken);
    std::vector<std::string> rects;
    for (const RectNode *node = taken.First(); node; node = node->next)
      rects.push_back(std::to_string(node->left) + " " + std::to_string(node->top) + " " +
                      std::to_string(node->right) + " " + std::to_string(node->bottom));
    return rects;
  }

  RecordingWindowServices services;
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Test Product"));
  RCPtr<TestApplication> app;
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
};

}  // namespace VN::Testing
