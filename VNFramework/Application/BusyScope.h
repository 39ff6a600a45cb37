// The wait cursor (and a status text) for the length of a scope: on the
// active root window, else the first. Entering shows the change at once
// (one queue pass); leaving restores the cursor and the status bar's own
// text.
#pragma once

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"

namespace VN {

class LBusyScope {
 public:
  explicit LBusyScope(const LFrameworkApp::String &text);
  ~LBusyScope();
  LBusyScope(const LBusyScope &) = delete;
  LBusyScope &operator=(const LBusyScope &) = delete;

 private:
  RCPtr<LRootWindow> m_rootWindow;
  HCURSOR m_previousCursor = nullptr;
};

}  // namespace VN
