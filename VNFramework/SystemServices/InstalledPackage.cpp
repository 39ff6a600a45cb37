/*
 * Reads two registry values in turn: the product code from the driver key, then the display
 * version under the uninstall entry that code names.
 */
#include "SystemServices/InstalledPackage.h"

#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace VN {

namespace {

// A REG_SZ value; false when the key or the value cannot be read as text.
bool ReadInstalledPackageText(int root, const StringW &path, bool alternateView, const WCHAR *name, StringW &text) {
  const RCPtr<LRegistryKey> key = LRegistryKey::New(root, path, alternateView);
  VariantEx value;
  // QueryValue can succeed without producing text, so the GetString test rejects a value that did
  // not arrive as a string.
  if (!key || key->QueryValue(StringW(name), value) != 0 || !value.GetString()) return false;
  text = value.ToString();
  return true;
}

}  // namespace

bool ReadInstalledDisplayVersion(bool entryInAlternateView, StringW &version) {
  StringW code;
  // An empty product code fails as well, since appending it would point at the uninstall key
  // itself.
  if (!ReadInstalledPackageText(RegistryLayout::kDriversRoot, StringW(RegistryLayout::kDriverKeyPath), false,
                                RegistryLayout::kProductCodeValue, code) ||
      code.GetLength() == 0)
    return false;
  // The entry's path is kUninstallPath followed by the code text. Only this read uses the caller's
  // view flag.
  return ReadInstalledPackageText(RegistryRoot::LocalMachine, StringW(RegistryLayout::kUninstallPath) + code,
                                  entryInAlternateView, RegistryLayout::kDisplayVersionValue, version);
}

}  // namespace VN
