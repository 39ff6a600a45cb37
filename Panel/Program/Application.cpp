/*
 * Implements the panel application's overrides, mostly by handing each one to a PanelShell helper
 * with the application's own state: the settings object, the company name, the language. Start-up
 * runs the base class's start-up first. Only when that succeeds does it register the panel's
 * control types and create and initialise the engine, which GetRootModuleEngine then hands to the
 * views.
 */
#include "Application.h"

#include "CommandLineSwitches.h"
#include "PanelControlTypes.h"
#include "PanelCursors.h"
#include "PanelFolders.h"
#include "SkinChoice.h"

LApplication::LApplication(const VN::RCPtr<VN::LControlFactory> &factory,
                           const VN::RCPtr<VN::LStringTable> &frameworkStringTable,
                           const VN::StringT<char, WCHAR> &commandLine)
    : LApplicationBase(factory, frameworkStringTable, commandLine),
      m_settings(*GetIniFileManagerImpl(), GetProductName(), [this](LONG id) { return GetFolder(id); }) {}

HRESULT LApplication::OnCommandLine(const String &commandLine) {
  // The switch is read from the UTF-8 form of the whole command line; without it the settings are
  // left untouched.
  if (PanelShell::HasSwitch(PanelShell::ToUtf8(commandLine.GetChars()), "renderer_gdi"))
    m_settings.StoreGdiplusRenderer();
  return S_OK;
}

HCURSOR LApplication::GetCursor(const String &name) {
  return PanelShell::LoadPanelCursor(AfxGetInstanceHandle(), name.GetChars());
}

LApplication::String LApplication::GetFolder(LONG folder) {
  return PanelShell::PanelFolder(folder, GetCompanyName());
}

LONG LApplication::GetSkinIndex() { return PanelShell::SkinIndexForLocale(GetLanguageID()); }

LONG LApplication::LoadRendererType() { return PanelShell::LoadRendererTypeOnce(m_settings); }

HRESULT LApplication::RunApplicationStartup() {
  const HRESULT result = LApplicationBase::RunApplicationStartup();
  // A failed base start-up is returned unchanged, with no control types registered and no engine
  // created.
  if (result < 0) return result;
  PanelShell::RegisterPanelControls(*GetControlFactory());
  m_engine = VN::RCPtr<LRootModuleEngine>(new LRootModuleEngine);
  m_engine->Initialize(0);
  return result;
}
