/*
 * Resolves the panel's folder ids to paths. The program folder comes from the executable's own
 * path, the resource folder is the fixed text "::", and the data folders are built below shell
 * folders, with company and package levels created as needed. A failed lookup gives an empty
 * string; only an unknown id throws.
 */
#include "PanelFolders.h"

#include <shlobj.h>

#include <stdexcept>

#include <DriverRegistryLayout.h>

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/PathFunctions.h"

namespace PanelShell {

namespace {

VN::StringW SystemFolder(int csidl) {
  WCHAR path[MAX_PATH] = {};
  // CSIDL_FLAG_CREATE has the shell create a missing folder; any failure gives the caller an empty
  // path.
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
    return VN::StringW();
  return VN::StringW(path);
}

VN::StringW ProgramFolder() {
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH or more means the path may be cut short, so it is dropped.
  if (length == 0 || length >= MAX_PATH) return VN::StringW();
  const VN::StringW full(path);
  // Keeps everything before the last backslash: "C:\Tavra\Panel.exe" gives "C:\Tavra".
  return full.Left(full.ReverseFind(u'\\'));
}

// The package's folder below a system folder, each level made when missing.
VN::StringW PackageFolderBelow(int csidl, const VN::StringW &companyName) {
  VN::StringW folder = SystemFolder(csidl);
  // Stopping here keeps EnsureFolder from being handed a path without its system folder.
  if (folder.IsEmpty()) return folder;
  folder = folder + VN::StringW(u"\\") + VN::MakeValidFileName(companyName);
  VN::EnsureFolder(folder);
  folder = folder + VN::StringW(u"\\") + VN::StringW(::RegistryLayout::kPackageGuidText);
  VN::EnsureFolder(folder);
  return folder;
}

}  // namespace

VN::StringW PanelFolder(LONG id, const VN::StringW &companyName) {
  switch (id) {
    case kProgramFolder: return ProgramFolder();
    case kResourceFolder: return VN::StringW(u"::");
    case kApplicationDataFolder: return PackageFolderBelow(CSIDL_COMMON_APPDATA, companyName);
    case kUserDataFolder: return PackageFolderBelow(CSIDL_LOCAL_APPDATA, companyName);
    case kDocumentsFolder: return SystemFolder(CSIDL_PERSONAL);
    default:
      VN::ThrowException<std::out_of_range>("Unknown Path ID.", "VN::MFCFrameworkApp<LApplication>::GetFolder",
                                            "Shell\\PanelFolders", __LINE__);
  }
}

}  // namespace PanelShell
