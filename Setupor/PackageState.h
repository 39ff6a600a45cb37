// What the bootstrapper reads and changes of the installed package around
// the installer run: the installed version, the legacy reset of old
// versions' device state, the device monitor service's "detach every
// instance", and the settings backup beside the driver key
// (VN::RegistryLayout).
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "InstalledVersion.h"
#include "StreamingDriver/Shared/DriverRegistryLayout.h"

namespace Setupor {

// The device-type key that versions up to 1.0.13 used: the DeviceTypeId
// bytes with the old suffix.
inline constexpr WCHAR kLegacyDeviceTypeKeyName[] = u"010203043F8C0000D7C30000DEADBEEF";
static_assert(std::u16string_view(kLegacyDeviceTypeKeyName).substr(0, 24) ==
              std::u16string_view(RegistryLayout::kDeviceTypeKeyName).substr(0, 24));

inline constexpr WCHAR kServiceName[] = u"TavraPlugwatch";
inline constexpr DWORD kControlDetachAll = 128;

// The DisplayVersion of the uninstall entry that the driver key's
// ProductCode names (in the 64-bit view on 64-bit Windows). Both keys are
// only read: a missing entry is "not installed", never created.
std::optional<ProductVersion> ReadInstalledVersion(bool is64BitWindows);

// Every instance under the legacy device-type key: "Attached" false,
// "Initialized" false, "LastDetachTime" now (value blocks).
void ResetLegacyInstances();

// Control 128 to the device monitor service; a missing manager or service,
// or a refused control, is passed over.
void DetachAllInstances();

// Copies the whole driver key over the backup key, every value byte for
// byte. A backup left by a run that was stopped keeps the instances the
// driver key lacks (its installer may have removed them: the backup is then
// their only copy); the rest is the driver key's, which is newer. False when
// any part could not be copied: the installation must not run then, as the
// installer may rewrite the driver key.
bool SaveSettingsBackup();

// Deletes the backup only when every instance key in it is in the driver key
// too (the service's start during the installation restored it, or the
// installer left it). Otherwise it stays for the service's next start, which
// restores the missing ones: the backup may be the settings' only copy. True
// when it was deleted or none was there.
bool DeleteSettingsBackupWhenRestored();

}  // namespace Setupor
