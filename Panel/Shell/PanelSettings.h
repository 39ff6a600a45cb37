// The panel's two settings files and its renderer choice. The application
// file "AppSettings.ini" (folder 2) keeps "RendererType"; the user file
// "UserSettings.ini" (folder 3) keeps what the framework stores per user
// ("CurrentSkinIndex"). Each file is opened once, with the settings version
// "1_0_0" and the product name; a file that cannot be opened stays 0 and
// every read of it gives its default.
#pragma once

#include <windows.h>

#include <functional>

#include "Utilities/Settings/IIniFileManager.h"
#include "Utilities/Storage/StringT.h"

namespace PanelShell {

enum SettingsFileId : LONG { kApplicationSettings = 0, kUserSettings = 1 };

// Renderer types: 0 OpenGL, 1 GDI+ (the default), 2 Direct3D 9.
inline constexpr LONG kGdiplusRenderer = 1;

class LPanelSettings {
 public:
  using FolderOf = std::function<VN::StringW(LONG)>;

  LPanelSettings(VN::IIniFileManager &manager, const VN::StringW &productName, FolderOf folderOf);

  // The file's handle; 0 for another id or a file that could not be opened.
  LONG GetSettingsFile(LONG which);
  // "RendererType" of the application file, 1 when missing.
  LONG ReadRendererType();
  // The "renderer_gdi" switch: this and every later start draws with GDI+.
  void StoreGdiplusRenderer();

 private:
  VN::IIniFileManager &m_manager;
  VN::StringW m_productName;
  FolderOf m_folderOf;
  LONG m_handles[2] = {};
  bool m_opened[2] = {};
};

// The renderer type, read once per process and kept.
LONG LoadRendererTypeOnce(LPanelSettings &settings);

}  // namespace PanelShell
