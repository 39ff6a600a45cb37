/*
 * Shows the start-up error box with built-in English texts, each replaced by the table's string
 * when it is there.
 */
#include "StartupError.h"

#include <windows.h>

namespace PanelShell {

void ShowStartupError(const VN::RCPtr<VN::LStringTable> &frameworkStrings) {
  VN::StringW text(u"The application encountered problems during startup and will now close.");
  VN::StringW caption(u"Error");
  if (frameworkStrings) {
    // Each key is looked up on its own, so a caption-only table keeps the built-in text.
    frameworkStrings->Lookup(u"STARTUP_ERROR", text);
    frameworkStrings->Lookup(u"STARTUP_ERROR_CAPTION", caption);
  }
  MessageBoxW(nullptr, text.GetChars(), caption.GetChars(), MB_ICONERROR);
}

}  // namespace PanelShell
