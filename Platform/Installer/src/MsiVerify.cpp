/*
 * Reads a database the way the installer does, whole and with writers shut out, and reports
 * whether ParseInstallDescription accepts it. A null path or an unreadable file gives OPEN_FAILED;
 * a refused description gives INVALID.
 */
#include <msi.h>

#include <corecrt_io.h>

#include <installer/Database.h>
#include <installer/InstallDescription.h>

namespace installer {

bool ReadDatabase(const std::u16string &path, std::vector<uint8_t> &bytes) {
  int descriptor = -1;
  if (_wsopen_s(&descriptor, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0) != 0) return false;
  uint8_t buffer[65536];
  int n;
  while ((n = _read(descriptor, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  _close(descriptor);
  // _read returns 0 at the end of the file and -1 on an error, so this is true only when reading
  // reached the end.
  return n == 0;
}

}  // namespace installer

UINT WINAPI MsiVerifyPackageW(LPCWSTR packagePath) {
  std::vector<uint8_t> bytes;
  if (!packagePath || !installer::ReadDatabase(packagePath, bytes)) return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  std::string reason;
  return installer::ParseInstallDescription(bytes.data(), bytes.size(), reason) ? ERROR_SUCCESS
                                                                                 : ERROR_INSTALL_PACKAGE_INVALID;
}
