/*
 * The constructor swaps in the wait cursor, sets the status text and runs one queue pass. The
 * destructor puts back the saved cursor and refreshes the status bar. With no running application
 * nothing changes.
 */
#include "Application/BusyScope.h"

namespace VN {

LBusyScope::LBusyScope(const LFrameworkApp::String &text) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  // Leaves m_rootWindow empty, so the destructor restores no cursor.
  if (!application) return;
  m_rootWindow = application->GetActiveRootWindow();
  if (!m_rootWindow) m_rootWindow = application->GetRootWindow(0);
  if (m_rootWindow)
    m_previousCursor = m_rootWindow->SetCursor(application->GetCursor(LFrameworkApp::String(u"UI_CURSOR_WAIT")));
  application->SetStatusText(text, true);
  // One pass through the queues lets the cursor and text show before the caller's work blocks the
  // loop.
  application->ProcessNotificationQueues(true);
}

LBusyScope::~LBusyScope() {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (m_rootWindow) m_rootWindow->SetCursor(m_previousCursor);
  if (application) application->RefreshStatusText(true);
}

}  // namespace VN
