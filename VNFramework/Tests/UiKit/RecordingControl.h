// A control for routing and drawing tests: its input calls (the UITarget
// slots), focus calls, tooltip changes and Draw are recorded, as
// "<name> <call> <arguments>" (Draw with the state's opacity and origin), into one log all recording controls share,
// and the answers a test needs are scripted. Hover and capture keep the base
// behaviour (MouseEnter and MouseLeave update the conditions), a press takes
// the capture at the root window when asked to, and CaptureLost, SetFocus
// and KillFocus keep the root window's fields as a real control does.
#pragma once

#include <string>
#include <vector>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"

namespace VN::Testing {

class RecordingControl : public LControl {
 public:
  using LControl::LControl;

  // The shared log; tests clear it.
  static std::vector<std::string> &Log() {
    static std::vector<std::string> log;
    return log;
  }
  static RCPtr<LControl> CreateFromDescriptor(const RCPtr<LControl> &parent,
                                              const RCPtr<LControlDescriptor> &descriptor) {
    return LControl::Create<RecordingControl>(parent, descriptor);
  }
  static RecordingControl &Of(const RCPtr<LControl> &control) { return static_cast<RecordingControl &>(*control); }

  // Scripted answers.
  HRESULT wheelAnswer = 1;
  bool captureOnPress = false;
  String toolTip;

  HRESULT MouseEnter() override {
    Record("MouseEnter");
    return LControl::MouseEnter();
  }
  HRESULT MouseLeave() override {
    Record("MouseLeave");
    return LControl::MouseLeave();
  }
  HRESULT MouseMove(const RCPtr<LPointWithModifiersParam> &p) override {
    Record("MouseMove " + Point(p->point) + " " + std::to_string(p->modifiers));
    return S_OK;
  }
  HRESULT MouseDown(const RCPtr<LMouseButtonParam> &p) override {
    Record("MouseDown " + Button(*p));
    if (captureOnPress)
      if (RCPtr<LRootWindow> root = FindRootWindow()) root->SetDragControl(RCPtr<LControl>(this));
    return S_OK;
  }
  HRESULT MouseUp(const RCPtr<LMouseButtonParam> &p) override {
    Record("MouseUp " + Button(*p));
    ReleaseCapture();
    return S_OK;
  }
  HRESULT CaptureLost() override {
    Record("CaptureLost");
    ReleaseCapture();
    return S_OK;
  }
  HRESULT KeyDown(const RCPtr<LKeyParam> &p) override {
    Record("KeyDown " + std::to_string(p->keyCode.code));
    return S_OK;
  }
  HRESULT MouseWheel(const RCPtr<LMouseWheelParam> &p) override { return Wheel("MouseWheel", *p); }
  HRESULT MouseHWheel(const RCPtr<LMouseWheelParam> &p) override { return Wheel("MouseHWheel", *p); }
  HRESULT SetFocus(bool forward) override {
    Record(std::string("SetFocus ") + (forward ? "1" : "0"));
    if (RCPtr<LRootWindow> root = FindRootWindow()) root->SetFocusControl(RCPtr<LControl>(this));
    return S_OK;
  }
  HRESULT KillFocus() override {
    Record("KillFocus");
    if (RCPtr<LRootWindow> root = FindRootWindow())
      if (root->GetFocusControl().Get() == this) root->KillFocusControl();
    return S_OK;
  }
  String GetToolTipText() override { return toolTip; }
  HRESULT ShowToolTip(bool show) override {
    Record(std::string("ShowToolTip ") + (show ? "1" : "0"));
    return S_OK;
  }
  HRESULT Draw(const RCPtr<LRenderer> &renderer, const RectRegion &dirty, RCPtrArray<LControl> &drawList,
               bool unclippedPass) override {
    const RCPtr<LRenderContextInfo> context = renderer->GetCurrentContext();
    char state[64];
    snprintf(state, sizeof state, "%g at %g,%g", context ? context->state.opacity : 1.0f,
             context ? context->state.origin.x : 0.0, context ? context->state.origin.y : 0.0);
    Record(std::string("Draw ") + state);
    return LControl::Draw(renderer, dirty, drawList, unclippedPass);
  }

 private:
  void Record(const std::string &call) { Log().push_back(std::string(GetName().ToNarrow().GetChars()) + " " + call); }
  static std::string Point(const PointT<LONG> &p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
  static std::string Button(const LMouseButtonParam &p) {
    return std::to_string(p.button) + " " + Point(p.point) + (p.doubleClick ? " double" : "");
  }
  HRESULT Wheel(const char *call, const LMouseWheelParam &p) {
    Record(std::string(call) + " " + Point(p.point) + " " + std::to_string(p.direction));
    return wheelAnswer;
  }
  void ReleaseCapture() {
    if (RCPtr<LRootWindow> root = FindRootWindow())
      if (root->GetDragControl().Get() == this) root->ClearDragControl();
  }
};

}  // namespace VN::Testing
