/*
 * Writes the two registry default values that tie an extension to an open command: extension gets
 * progId, and progId\shell\open\command gets the command line.
 */
#include <machine/ShellAssociation.h>

#include <windows.h>

namespace machine {

namespace {

bool SetDefaultText(const std::u16string &path, const std::u16string &text) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The size is in bytes and counts the terminating NUL: "abc" gives 4 units × 2 = 8. The key is
  // closed whether or not the write succeeded.
  LSTATUS status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace

bool RegisterOpenCommand(const std::u16string &extension, const std::u16string &progId,
                         const std::u16string &command) {
  // && stops early: if the extension key fails, the command key is never written.
  return SetDefaultText(extension, progId) && SetDefaultText(progId + u"\\shell\\open\\command", command);
}

}  // namespace machine
