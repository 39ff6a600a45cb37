/*
 * Writes the ASIO driver's registry entries into both the 32-bit and the 64-bit views: the COM
 * in-process server and ASIO list entry for the package class, the workstation-host class in the
 * 32-bit view only, and the driver key's folder and library values. Every value is attempted even
 * after a failure. The result is true only if all of them were written, and with print set each
 * key and value is echoed.
 */
#include "AsioRegistration.h"

#include <cstdio>
#include <string>

#include "DemoInstallation.h"
#include "ObjectBase/RCPtr.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace Demo {
namespace {

using namespace VN::RegistryLayout;

struct Writer {
  bool program64;
  bool print;
  bool written = true;

  // A key in the 32-bit (view64 false) or the 64-bit view.
  VN::RCPtr<VN::LRegistryKey> Key(int root, const std::u16string &path, bool view64) const {
    if (print)
      std::printf(" %s\\%s\n", root == VN::RegistryRoot::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE",
                  VN::StringW(path.c_str()).ToNarrow().GetChars());
    // The last argument is true only when the wanted view differs from the program's own, for
    // example a 32-bit program (program64 false) asking for the 64-bit view.
    return VN::LRegistryKey::New(root, VN::StringW(path.c_str()), view64 != program64);
  }

  void Text(const VN::RCPtr<VN::LRegistryKey> &key, const WCHAR *name, const std::u16string &text) {
    VN::VariantEx value;
    value.SetFromWide(text.c_str());
    const bool ok = key->SetValue(VN::StringW(name), value) >= 0;
    // A failure latches written to false; later values are still written.
    written = written && ok;
    if (print)
      std::printf("    %s = \"%s\"%s\n", *name ? VN::StringW(name).ToNarrow().GetChars() : "(default)",
                  VN::StringW(text.c_str()).ToNarrow().GetChars(), ok ? "" : "  (not written)");
  }

  void Class(const GUID &classId, const std::u16string &module, bool view64) {
    WCHAR text[40] = {};
    // StringFromGUID2 writes the braced 38-character form plus its terminator, which fits in the
    // 40 characters.
    StringFromGUID2(classId, text, 40);
    auto server = Key(VN::RegistryRoot::ClassesRoot, u"CLSID\\" + std::u16string(text) + u"\\InprocServer32", view64);
    Text(server, u"", module);
    Text(server, u"ThreadingModel", u"Both");
  }

  void ListEntry(const WCHAR *name, const GUID &classId, const std::u16string &description, bool view64) {
    WCHAR text[40] = {};
    StringFromGUID2(classId, text, 40);
    auto entry = Key(VN::RegistryRoot::LocalMachine, std::u16string(kAsioDriversPath) + u"\\" + name, view64);
    Text(entry, kAsioClassIdValue, text);
    Text(entry, kAsioDescriptionValue, description);
  }
};

}  // namespace

bool WriteAsioRegistration(const WCHAR *packageFolder, bool program64, bool print) {
  Writer writer{program64, print};
  const std::u16string folder(packageFolder);
  // The 64-bit modules live in the k64BitFolder subfolder of the package folder.
  const std::u16string folder64 = folder + u"\\" + k64BitFolder;
  for (bool view64 : {false, true}) {
    if (print) std::printf("%s view:\n", view64 ? "64-bit" : "32-bit");
    writer.Class(kPackageGuid, (view64 ? folder64 : folder) + u"\\" + kLowlatFileName, view64);
    writer.ListEntry(kLowlatListName, kPackageGuid, u"Tavra ASIO driver", view64);
    if (!view64) {
      writer.Class(kHostlatClassId, folder + u"\\" + kHostlatFileName, view64);
      writer.ListEntry(kHostlatListName, kHostlatClassId, u"Tavra ASIO driver for workstation hosts", view64);
    }
    auto driverKey = writer.Key(kDriversRoot, kDriverKeyPath, view64);
    writer.Text(driverKey, kSoftwarePathValue, folder);
    writer.Text(driverKey, kParmlinkLibValue,
                view64 ? std::u16string(k64BitFolder) + u"\\" + kLibraryFileName : std::u16string(kLibraryFileName));
    if (!view64) {
      writer.Text(driverKey, kControlPanelAppValue, kControlPanelFileName);
      writer.Text(driverKey, kDriverNameValue, kDriverName);
    }
  }
  return writer.written;
}

}  // namespace Demo
