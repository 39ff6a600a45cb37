// The installers folder's safety: the folders the database is written to
// lie under the common application data folder, where any local user may
// create folders beforehand and so replace the database before the elevated
// installer reads it. Each gets the administrators as owner (an owner could
// otherwise change the DACL back) and a protected DACL that lets only the
// administrators and the system write, the users read, whoever made it.
#pragma once

#include <windows.h>

#include <string>

namespace Setupor {

// 0, or the error of SetNamedSecurityInfoW.
DWORD RestrictToAdministrators(const std::u16string &folder);

}  // namespace Setupor
