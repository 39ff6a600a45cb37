// The panel's framework application: what is particular to the panel over
// the class-library application base. Its settings files and renderer
// choice, the skin by the locale chosen at start, its own cursors, the
// "renderer_gdi" switch, the panel's control types and the engine, which
// start-up creates and connects and the views reach through the
// application (IPanelApplication).
#pragma once

#include "ApplicationBase.h"
#include "PanelApplication.h"
#include "PanelSettings.h"
#include "RootModuleEngine.h"

class LApplication : public VN::LApplicationBase<LApplication>, public IPanelApplication {
 public:
  static VN::RCPtr<LApplication> Create(const VN::RCPtr<VN::LControlFactory> &factory,
                                        const VN::RCPtr<VN::LStringTable> &frameworkStringTable,
                                        const VN::StringT<char, WCHAR> &commandLine) {
    return VN::RCPtr<LApplication>(new LApplication(factory, frameworkStringTable, commandLine));
  }

  // "renderer_gdi" after "-" or "/" stores the GDI+ renderer for this and
  // every later start. 0.
  HRESULT OnCommandLine(const String &commandLine) override;
  String GetSettingsSection() override { return String(u"1_0_0"); }
  String GetMainControlName() override { return String(u"mainControl"); }
  HCURSOR GetCursor(const String &name) override;
  // Folders 0 to 4 (PanelFolder); any other id throws "Unknown Path ID.".
  String GetFolder(LONG folder) override;
  LONG GetSkinIndex() override;
  LONG GetSettingsFile(LONG which) override { return m_settings.GetSettingsFile(which); }
  LONG LoadRendererType() override;
  // The base's start-up; when it succeeded, the panel's control types and
  // the engine, connected to the first device instance.
  HRESULT RunApplicationStartup() override;

  const VN::RCPtr<LRootModuleEngine> &GetRootModuleEngine() const override { return m_engine; }

 protected:
  // Protected for the tests' build of the program, whose application adds
  // its control-tree dump (Tests/PanelWithTreeDump.cpp).
  LApplication(const VN::RCPtr<VN::LControlFactory> &factory, const VN::RCPtr<VN::LStringTable> &frameworkStringTable,
               const VN::StringT<char, WCHAR> &commandLine);

 private:
  VN::RCPtr<LRootModuleEngine> m_engine;
  PanelShell::LPanelSettings m_settings;
};
