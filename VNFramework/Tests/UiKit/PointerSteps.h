// The mouse as the controls' tests drive it: the recording window's pointer
// and buttons set to a window point, then the press, move or release sent
// straight to a control's input slots at that point in its coordinates;
// idle passes at a time of the test application's clock.
#pragma once

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace VN::Testing {

class PointerSteps {
 public:
  PointerSteps(RecordingWindowServices &services, TestApplication &app, LRootWindow &root)
      : m_services(services), m_app(app), m_root(root) {}

  // A left press; the control is entered first.
  void PressAt(const RCPtr<LControl> &c, const PointT<LONG> &window) {
    m_services.mousePosition = window;
    m_services.mouseButtons = 1;
    static_cast<UITarget &>(*c).MouseEnter();
    static_cast<UITarget &>(*c).MouseDown(LMouseButtonParam::Create(1, Local(c, window), 0, false, 1));
  }
  void MoveTo(const RCPtr<LControl> &c, const PointT<LONG> &window) {
    m_services.mousePosition = window;
    static_cast<UITarget &>(*c).MouseMove(LPointWithModifiersParam::Create(Local(c, window), 0));
  }
  // Releases the left button where the pointer is.
  void Release(const RCPtr<LControl> &c) {
    m_services.mouseButtons = 0;
    static_cast<UITarget &>(*c).MouseUp(
        LMouseButtonParam::Create(1, Local(c, m_services.mousePosition), 0, false, 0));
  }
  // A press and a release 5 pixels inside the control's top left corner.
  void Click(const RCPtr<LControl> &c) {
    const PointT<LONG> origin = c->GetOriginInRoot().Round();
    PressAt(c, PointT<LONG>(origin.x + 5, origin.y + 5));
    Release(c);
  }
  void IdleAt(double seconds) {
    m_app.elapsedSeconds = seconds;
    m_root.ProcessNotifications(true);
  }

 private:
  static PointT<LONG> Local(const RCPtr<LControl> &c, const PointT<LONG> &window) {
    const PointT<LONG> origin = c->GetOriginInRoot().Round();
    return PointT<LONG>(window.x - origin.x, window.y - origin.y);
  }

  RecordingWindowServices &m_services;
  TestApplication &m_app;
  LRootWindow &m_root;
};

}  // namespace VN::Testing
