#include "SettingsBackup.h"

#include "RegistryHelpers.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace Plugwatch {

namespace {

using namespace VN::RegistryLayout;

VN::StringW Join(const VN::StringW &a, const WCHAR *b) { return a + VN::StringW(u"\\") + VN::StringW(b); }

VN::RCPtr<VN::LRegistryKey> PackageKey(const VN::StringW &path) {
  return VN::LRegistryKey::New(kDriversRoot, path, false);
}

// Grants every instance key below the path its access entry.
bool GrantInstances(const VN::StringW &instancesPath) {
  VN::StringArrayW instances;
  if (PackageKey(instancesPath)->GetSubKeyNames(instances) != 0) return false;
  bool granted = true;
  for (LONG i = 0; i < instances.GetCount(); ++i)
    granted &= GrantEveryoneFullAccess(kDriversRoot, Join(instancesPath, instances.GetAt(i)->GetChars())) == 0;
  return granted;
}

// Copies each backed-up instance key that the driver key lacks; an instance
// key already there is live, so its values are as new as the backup's or
// newer (a backup left by a setup that never ran its installer would
// otherwise undo every change since). False when a copy failed.
bool RestoreMissingInstances(const VN::RCPtr<VN::LRegistryKey> &backedUp, const VN::StringW &destination) {
  VN::StringArrayW names;
  if (backedUp->GetSubKeyNames(names) != 0) return false;
  auto live = PackageKey(destination);
  if (live->Open(false) != 0) return false;
  bool copied = true;
  for (LONG i = 0; i < names.GetCount(); ++i) {
    const VN::StringW &name = *names.GetAt(i);
    if (PackageKey(Join(destination, name.GetChars()))->OpenForRead() == 0) continue;
    copied &= VN::LRegistryKey::CopyTree(backedUp->OpenSubKey(name), live->CreateSubKey(name)) == 0;
  }
  return copied;
}

}  // namespace

HRESULT RestoreSettingsBackup(const std::function<void(const VN::StringW &deviceTypeKey)> &copyFailed) {
  const VN::StringW drivers(kDriversPath);
  auto backup = PackageKey(Join(drivers, kSettingsBackupKey));
  if (backup->OpenForRead() != 0) return 1;
  VN::StringArrayW types;
  HRESULT result = backup->GetSubKeyNames(types) == 0 ? 0 : E_FAIL;
  for (LONG i = 0; i < types.GetCount(); ++i) {
    const VN::StringW &type = *types.GetAt(i);
    auto backedUp = backup->OpenSubKey(type);
    auto instances = backedUp ? backedUp->OpenSubKey(VN::StringW(kInstancesKey)) : nullptr;
    if (instances) {
      const VN::StringW destination = Join(Join(VN::StringW(kDriverKeyPath), type.GetChars()), kInstancesKey);
      if (!RestoreMissingInstances(instances, destination)) {
        // Kept for the next start: the installation may have removed the
        // driver key, so the backup can be the settings' only copy.
        copyFailed(type);
        result = E_FAIL;
        continue;
      }
      if (!GrantInstances(destination)) result = E_FAIL;
    }
    if (backup->DeleteSubKey(type) != 0) result = E_FAIL;
  }
  VN::StringArrayW left;
  if (backup->GetSubKeyNames(left) == 0 && left.GetCount() == 0) {
    backup->Close();
    if (PackageKey(drivers)->DeleteSubKey(VN::StringW(kSettingsBackupKey)) != 0) result = E_FAIL;
  }
  return result;
}

}  // namespace Plugwatch
