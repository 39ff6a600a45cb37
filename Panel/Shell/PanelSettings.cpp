/*
 * Opens the panel's two INI files lazily through the ini-file manager, keeping each handle, and
 * reads or writes the renderer type in the application file. Each file's folder comes from the
 * supplied folderOf function. LoadRendererTypeOnce keeps the first type read in a process-wide
 * static.
 */
#include "PanelSettings.h"

#include <utility>

#include "PanelFolders.h"

namespace PanelShell {

namespace {

constexpr WCHAR kRendererTypeKey[] = u"RendererType";
constexpr WCHAR kSettingsVersion[] = u"1_0_0";

}  // namespace

LPanelSettings::LPanelSettings(VN::IIniFileManager &manager, const VN::StringW &productName, FolderOf folderOf)
    : m_manager(manager), m_productName(productName), m_folderOf(std::move(folderOf)) {}

LONG LPanelSettings::GetSettingsFile(LONG which) {
  if (which != kApplicationSettings && which != kUserSettings) return 0;
  if (m_opened[which]) return m_handles[which];
  // Marked before the open is tried, so a failed open is never retried and every later call
  // returns 0.
  m_opened[which] = true;
  const LONG folder = which == kApplicationSettings ? kApplicationDataFolder : kUserDataFolder;
  const WCHAR *name = which == kApplicationSettings ? u"AppSettings.ini" : u"UserSettings.ini";
  const VN::StringW path = m_folderOf(folder) + VN::StringW(u"\\") + VN::StringW(name);
  LONG handle = 0;
  if (m_manager.OpenIniFile(path, VN::StringW(kSettingsVersion), m_productName, handle) >= 0) m_handles[which] = handle;
  return m_handles[which];
}

LONG LPanelSettings::ReadRendererType() {
  LONG type = kGdiplusRenderer;
  const LONG file = GetSettingsFile(kApplicationSettings);
  // A read that reports failure falls back to 1, whatever type holds then.
  if (file && m_manager.GetIniValueInt(file, VN::StringW(kRendererTypeKey), kGdiplusRenderer, type) < 0)
    type = kGdiplusRenderer;
  return type;
}

void LPanelSettings::StoreGdiplusRenderer() {
  const LONG file = GetSettingsFile(kApplicationSettings);
  if (!file) return;
  m_manager.SetIniValueInt(file, VN::StringW(kRendererTypeKey), kGdiplusRenderer);
  m_manager.WriteIniFile(file);
}

LONG LoadRendererTypeOnce(LPanelSettings &settings) {
  // -1 means not read yet; after the first call the settings passed in are ignored.
  static LONG rendererType = -1;
  if (rendererType == -1) rendererType = settings.ReadRendererType();
  return rendererType;
}

}  // namespace PanelShell
