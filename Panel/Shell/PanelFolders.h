// The panel's folders by id, as the application answers GetFolder:
// 0 the program's own folder, 1 "::" (the program's resources: skins,
// string tables, images), 2 the common application data folder + the
// company name made a valid file name + the package GUID, 3 the same under
// the user's local application data folder, 4 the user's documents folder.
// 2, 3 and 4 are created with every missing level. A system folder that
// cannot be had gives an empty path.
#pragma once

#include <windows.h>

#include "Utilities/Storage/StringT.h"

namespace PanelShell {

enum PanelFolderId : LONG {
  kProgramFolder = 0,
  kResourceFolder = 1,
  kApplicationDataFolder = 2,
  kUserDataFolder = 3,
  kDocumentsFolder = 4,
};

// Throws the Out of Range exception "Unknown Path ID." for any other id.
VN::StringW PanelFolder(LONG id, const VN::StringW &companyName);

}  // namespace PanelShell
