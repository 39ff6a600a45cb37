// The control panel program: its one program object. The class library's
// wWinMain (reached through the platform's program entry) runs it; the
// exit code is -1 when it cannot start or hands over to a running panel,
// else 1.
#include "Application.h"
#include "MFCFrameworkApp.h"

namespace {

// The skins and string tables are those of the application "Tavra".
VN::MFCFrameworkApp<LApplication> g_panel(u"Tavra");

}  // namespace
