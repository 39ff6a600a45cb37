#include "LibraryModule.h"

#include "SystemServices/RegistryLayout.h"

namespace {
HMODULE libraryModule = nullptr;
}

HMODULE GetLibraryModule() { return libraryModule; }

void SetLibraryModule(HMODULE module) { libraryModule = module; }

VN::RCPtr<VN::LRegistryKey> OpenDriverKey() {
  using namespace VN::RegistryLayout;
  VN::RCPtr<VN::LRegistryKey> drivers = VN::LRegistryKey::New(kDriversRoot, kDriversPath, kDriverKeyAlternateView);
  if (!drivers) return {};
  return drivers->OpenSubKey(kPackageGuidText);
}
