// The tests' build of the panel program (PanelWithTreeDump): Panel.exe's
// sources and resources (panel_program) with a program object whose
// application also writes the control-tree dump (ControlTreeDump.h). The
// end-to-end tests install it in the machine as Panel.exe and see the panel
// only from outside: screenshots, input through the machine and this dump.
//
// A test asks for a dump the way a second start hands the running panel its
// command line: WM_COPYDATA to the main window with the command-line code
// (PanelShell::kCommandLineCopyDataCode) and the UTF-8 text
// "dump_control_tree=" followed by the Windows path to write. The send is
// synchronous and runs on the panel's UI thread, where the controls live,
// so the file is whole when SendMessageW returns; it needs no channel the
// deliverable lacks (a window message the panel already takes), and a
// panel whose main window is disabled by a modal box answers no request, as
// it takes no second start's line then. Any other line goes to the panel's
// own handling.
#include "Application.h"
#include "ControlTreeDump.h"
#include "MFCFrameworkApp.h"

namespace {

constexpr WCHAR kDumpRequest[] = u"dump_control_tree=";

class LTreeDumpApplication : public LApplication {
 public:
  static VN::RCPtr<LTreeDumpApplication> Create(const VN::RCPtr<VN::LControlFactory> &factory,
                                                const VN::RCPtr<VN::LStringTable> &frameworkStringTable,
                                                const VN::StringT<char, WCHAR> &commandLine) {
    return VN::RCPtr<LTreeDumpApplication>(new LTreeDumpApplication(factory, frameworkStringTable, commandLine));
  }

  HRESULT OnInstanceCommandLine(const String &commandLine) override {
    const int prefix = static_cast<int>(std::char_traits<WCHAR>::length(kDumpRequest));
    if (commandLine.GetLength() <= prefix || commandLine.Left(prefix) != String(kDumpRequest))
      return LApplication::OnInstanceCommandLine(commandLine);
    PanelTesting::WriteControlTreeDump(*this, commandLine.MidToEnd(prefix).GetChars());
    return S_OK;
  }

 private:
  using LApplication::LApplication;
};

VN::MFCFrameworkApp<LTreeDumpApplication> g_panel(u"Tavra");

}  // namespace
