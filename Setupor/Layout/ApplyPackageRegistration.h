// For tests that need an installed package: writes the package's
// registration into the machine as its installation does, through the
// installer stand-in's own steps, so that the tests' layout is the
// description's.
#pragma once

#include <string>

namespace Setupor {

// The registration of the package in `folder` on 64-bit Windows; false with
// the failed step in `failure`.
bool ApplyPackageRegistration(const std::u16string &folder, std::string &failure);

}  // namespace Setupor
