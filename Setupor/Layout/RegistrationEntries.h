// The package's registration as installation description entries: what the
// package's description carries and what tests apply.
#pragma once

#include <installer/InstallDescription.h>

#include <string>
#include <string_view>
#include <vector>

namespace Setupor {

// A REG_SZ value of the description.
installer::InstallEntry TextEntry(uint32_t view, std::u16string key, std::u16string name, std::u16string_view text);

// PackageRegistration(folder, windows64) as REG_SZ values.
std::vector<installer::InstallEntry> RegistrationEntries(const std::u16string &folder, bool windows64);

}  // namespace Setupor
