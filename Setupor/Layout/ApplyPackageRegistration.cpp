/*
 * Turns the package's registration for 64-bit Windows into a description and applies it, true only
 * on ERROR_SUCCESS.
 */
#include "ApplyPackageRegistration.h"

#include <installer/ApplyDescription.h>

#include "RegistrationEntries.h"

namespace Setupor {

bool ApplyPackageRegistration(const std::u16string &folder, std::string &failure) {
  installer::InstallDescription description;
  description.entries = RegistrationEntries(folder, true);
  return installer::ApplyInstallDescription(description, failure) == ERROR_SUCCESS;
}

}  // namespace Setupor
