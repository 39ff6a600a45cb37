// The restore of the settings backup that an installation leaves beside the
// driver key (VN::RegistryLayout::kSettingsBackupKey): the device instances
// it holds come back into the driver key, keeping their numbers, LastPath
// and stored parameter values, at the service's start.
#pragma once

#include <windows.h>

#include <functional>

#include "Utilities/Storage/StringT.h"

namespace Plugwatch {

// Copies every backed-up instance key that the driver key lacks to the same
// place under it (an instance key already there is live and keeps its
// values: they are as new as the backup's or newer, and a backup left by a
// setup that was stopped before its installer ran must not undo them),
// grants each instance key its access entry (GrantEveryoneFullAccess), and
// removes that device-type key from the backup; one without Instances is
// removed at once. A device-type key whose copy failed stays in the backup
// for the next start and is named to `copyFailed`; the backup key goes once
// nothing is left in it. Values of the backed-up driver key and device-type
// keys, and the candidate lists, are not restored.
// 1 when there is no backup key, 0 when everything came back, E_FAIL when a
// copy, a grant or the backup's deletion failed.
HRESULT RestoreSettingsBackup(const std::function<void(const VN::StringW &deviceTypeKey)> &copyFailed);

}  // namespace Plugwatch
