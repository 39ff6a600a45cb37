// The panels' texts by key from the application's string table (the
// "|Tavra" table of the running application); empty for a key it lacks or
// without an application.
#pragma once

#include "Application/FrameworkApp.h"

namespace VN {

inline LFrameworkApp::String ApplicationText(const WCHAR *key) {
  LFrameworkApp::String text;
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (application && application->GetApplicationStringTable())
    application->GetApplicationStringTable()->Lookup(key, text);
  return text;
}

}  // namespace VN
