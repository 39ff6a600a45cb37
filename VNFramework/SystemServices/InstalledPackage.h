// The installed package's version as its installer database left it: the
// "DisplayVersion" of the uninstall entry that the driver key's
// "ProductCode" names. The package's programs are 32-bit: the driver key is
// read in the program's own view, and the entry, on 64-bit Windows, in the
// alternate (64-bit) view. Read only: nothing is created.
#pragma once

#include <windows.h>

#include "Utilities/Storage/StringT.h"

namespace VN {

namespace RegistryLayout {

// HKEY_LOCAL_MACHINE: the uninstall entries, one subkey per product code.
inline constexpr WCHAR kUninstallPath[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr WCHAR kDisplayVersionValue[] = u"DisplayVersion";

}  // namespace RegistryLayout

// The version text (an empty one too); false, with `version` unchanged, when
// the product code is missing or empty or the entry or its version cannot be
// read as text.
bool ReadInstalledDisplayVersion(bool entryInAlternateView, StringW &version);

}  // namespace VN
