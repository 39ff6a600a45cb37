/*
 * Reads and changes the package's state in the 32-bit registry view around an installation. The
 * installed version comes from the uninstall entry; legacy device instances can be reset, and the
 * service can be asked to detach every instance. The driver key can be copied to a settings
 * backup, which is deleted only once every instance it saved exists again in the live key.
 */
#include "PackageState.h"

#include "SystemServices/InstalledPackage.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/VariantEx.h"

namespace Setupor {

namespace {

using namespace VN::RegistryLayout;

VN::StringW Join(const VN::StringW &a, const VN::StringW &b) { return a + VN::StringW(u"\\") + b; }

// The package keys live in the 32-bit view, this program's own.
VN::RCPtr<VN::LRegistryKey> PackageKey(const VN::StringW &path) {
  return VN::LRegistryKey::New(VN::RegistryRoot::LocalMachine, path, false);
}

// The time now as a 64-bit FILETIME value block (type 3).
VN::Variant Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Joins the halves, high part first, into one count of 100-nanosecond intervals since 1601.
  const int64_t value = static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
  VN::Variant variant;
  variant.SetFromData(3, &value, sizeof value);
  return variant;
}

}  // namespace

std::optional<ProductVersion> ReadInstalledVersion(bool is64BitWindows) {
  VN::StringW version;
  if (!VN::ReadInstalledDisplayVersion(is64BitWindows, version)) return std::nullopt;
  return ParseDisplayVersion(std::u16string_view(version.GetChars(), static_cast<size_t>(version.GetLength())));
}

void ResetLegacyInstances() {
  auto instances =
      PackageKey(Join(Join(VN::StringW(kDriverKeyPath), VN::StringW(kLegacyDeviceTypeKeyName)), VN::StringW(kInstancesKey)));
  VN::StringArrayW names;
  // No Instances key, or names that cannot be read, leave nothing to reset.
  if (instances->Open(false) < 0 || instances->GetSubKeyNames(names) < 0) return;
  for (LONG i = 0; i < names.GetCount(); ++i) {
    // Each instance ends up marked as not attached and not initialized, with its last detach time
    // now.
    auto instance = instances->CreateSubKey(*names.GetAt(i));
    auto attached = instance->CreateSubKey(VN::StringW(kAttachedKey));
    attached->SetValue(VN::StringW(), VN::Variant(false));
    instance->SetValue(VN::StringW(kInitializedValue), VN::Variant(false));
    instance->SetValue(VN::StringW(kLastDetachTimeValue), Now());
  }
}

void DetachAllInstances() {
  // A manager or service that does not open, or a failed control, is not reported: the caller
  // learns nothing.
  SC_HANDLE manager = OpenSCManagerW(nullptr, u"ServicesActive", SC_MANAGER_ALL_ACCESS);
  if (!manager) return;
  if (SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS status{};
    ControlService(service, kControlDetachAll, &status);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

bool SaveSettingsBackup() {
  auto driverKey = PackageKey(VN::StringW(kDriverKeyPath));
  if (driverKey->Open(false) < 0) return false;
  // False when the driver key does not open or the copy below the backup key fails.
  return VN::LRegistryKey::CopyTree(driverKey, PackageKey(Join(VN::StringW(kDriversPath),
                                                               VN::StringW(kSettingsBackupKey)))) >= 0;
}

bool DeleteSettingsBackupWhenRestored() {
  const VN::StringW backupPath = Join(VN::StringW(kDriversPath), VN::StringW(kSettingsBackupKey));
  auto backup = PackageKey(backupPath);
  // No backup to read counts as done.
  if (backup->OpenForRead() < 0) return true;
  VN::StringArrayW types;
  if (backup->GetSubKeyNames(types) < 0) return false;
  for (LONG i = 0; i < types.GetCount(); ++i) {
    const VN::StringW &type = *types.GetAt(i);
    auto saved = backup->OpenSubKey(type);
    auto instances = saved ? saved->OpenSubKey(VN::StringW(kInstancesKey)) : nullptr;
    VN::StringArrayW names;
    // A saved type without an Instances key has nothing to check.
    if (!instances) continue;
    if (instances->GetSubKeyNames(names) < 0) return false;
    const VN::StringW live = Join(Join(VN::StringW(kDriverKeyPath), type), VN::StringW(kInstancesKey));
    for (LONG j = 0; j < names.GetCount(); ++j)
      if (PackageKey(Join(live, *names.GetAt(j)))->OpenForRead() < 0) return false;
  }
  // The backup's own handle is closed before the key is deleted through its parent.
  backup->Close();
  return PackageKey(VN::StringW(kDriversPath))->DeleteSubKey(VN::StringW(kSettingsBackupKey)) >= 0;
}

}  // namespace Setupor
