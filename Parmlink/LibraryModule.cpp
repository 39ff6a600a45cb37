/*
 * Keeps the library's folder, read once from its module name, and opens the driver key under the
 * package's subkey.
 */
#include "LibraryModule.h"

#include "SystemServices/RegistryLayout.h"

namespace {

VN::StringW &LibraryFolder() {
  static VN::StringW folder;
  return folder;
}

}  // namespace

const VN::StringW &GetLibraryFolder() { return LibraryFolder(); }

void SetLibraryModule(HMODULE module) {
  WCHAR own[MAX_PATH + 1] = {};
  // A cut name would name another folder.
  if (GetModuleFileNameW(module, own, MAX_PATH) >= MAX_PATH) own[0] = 0;
  VN::StringW path(own);
  // Everything up to and including the last backslash is kept.
  LibraryFolder() = path.Left(path.ReverseFind(u'\\') + 1);
}

VN::RCPtr<VN::LRegistryKey> OpenDriverKey() {
  using namespace VN::RegistryLayout;
  VN::RCPtr<VN::LRegistryKey> drivers = VN::LRegistryKey::New(kDriversRoot, kDriversPath, kDriverKeyAlternateView);
  // A missing drivers root also ends with null.
  if (!drivers) return {};
  return drivers->OpenSubKey(kPackageGuidText);
}
