// Prints the values of the Tavra's instance key 1 (which the device monitor
// service creates at its start and attaches the first plugged Tavra to),
// among them the settings the broker keeps, and its Attached flag.
#include <windows.h>

#include <cstdio>
#include <string>

#include "DemoInstallation.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/VariantEx.h"
#include "ValueText.h"

namespace {

std::string Narrow(const WCHAR *text) { return VN::StringW(text).ToNarrow().GetChars(); }

int Show() {
  VN::RCPtr<VN::LRegistryKey> instance = Demo::InstanceKey();
  VN::StringArrayW names;
  if (instance->OpenForRead() < 0 || instance->GetValueNames(names) < 0) {
    std::printf("The instance key %s cannot be read (the device monitor service creates it at its start).\n",
                Narrow(Demo::kInstanceName).c_str());
    return 1;
  }
  std::printf("Values of the instance key %s:\n", Narrow(Demo::kInstanceName).c_str());
  if (names.GetCount() == 0) std::printf("  (none)\n");
  for (LONG i = 0; i < names.GetCount(); ++i) {
    VN::VariantEx value;
    const VN::StringW &name = *names.GetAt(i);
    const bool read = instance->QueryValue(name, value) >= 0;
    std::printf("  %-12s = %s\n", name.ToNarrow().GetChars(), read ? Demo::ValueText(value).c_str() : "(unreadable)");
  }
  VN::VariantEx attached;
  VN::RCPtr<VN::LRegistryKey> flag = instance->OpenSubKey(VN::StringW(VN::RegistryLayout::kAttachedKey));
  const bool read = flag && flag->QueryValue(VN::StringW(), attached) >= 0;
  std::printf("  %s: (default) = %s\n", Narrow(VN::RegistryLayout::kAttachedKey).c_str(),
              read ? Demo::ValueText(attached).c_str() : "(unreadable)");
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR **) {
  const int result = argc == 1 ? Show() : (std::printf("Usage: ShowInstance\n"), 2);
  std::fflush(stdout);
  return result;
}
