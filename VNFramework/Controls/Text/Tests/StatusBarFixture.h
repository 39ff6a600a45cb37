// A status bar with its label "label1" under a top-level control bound to
// the fixture's root window, made in the order a skin's creation follows.
#pragma once

#include "ControlFixture.h"
#include "Controls/Text/StatusBar.h"

namespace VN::Testing {

class StatusBarFixture : public ControlFixture {
 protected:
  StatusBarFixture() { top = MakeTop(); }
  ~StatusBarFixture() override { top->SetRootWindow(RCPtr<LRootWindow>()); }

  // A status bar of class T (LStatusBar or derived) under `parent`.
  template <class T = LStatusBar>
  static RCPtr<LStatusBar> MakeStatusBar(const RCPtr<LControl> &parent) {
    RCPtr<LStatusBar> bar(new T(parent, String(u"status")));
    bar->ApplyDescriptor(Descriptor(u"status", At(0, 180, 300, 20)));
    LControl::Create<LLabel>(RCPtr<LControl>(bar), Descriptor(u"label1", At(0, 0, 300, 20)));
    bar->Initialize();
    bar->OnInitialized();
    return bar;
  }
  void Idle() { root->ProcessNotifications(true); }
  static std::string Shown(const RCPtr<LStatusBar> &bar) { return bar->GetStatusText().ToNarrow().GetChars(); }

  RCPtr<LControl> top;
};

}  // namespace VN::Testing
