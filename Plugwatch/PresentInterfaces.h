// The present device interfaces of a class as the setup API lists them:
// each one's path and its device in the list, until the visitor asks to
// stop. Interfaces whose detail can't be read are passed over.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <functional>
#include <string>

namespace Plugwatch {

// The visitor returns true to stop the walk. False when the list could not
// be created.
bool ForEachPresentInterface(
    const GUID &category,
    const std::function<bool(const std::u16string &path, HDEVINFO list, SP_DEVINFO_DATA &device)> &visit);

}  // namespace Plugwatch
