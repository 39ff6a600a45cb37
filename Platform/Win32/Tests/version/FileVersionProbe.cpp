// Reads its own version resource by its file name. Exit code: the length of
// the English "CompanyName" (0 when the value is missing), or 1000 + the
// last error when the resource cannot be had.
#include <windows.h>
#include <winver.h>

#include <string>
#include <vector>

int wmain(int, WCHAR **) {
  WCHAR self[MAX_PATH] = {};
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 1000 + static_cast<int>(GetLastError());
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeW(self, &handle);
  if (size == 0 || handle != 0) return 1000 + static_cast<int>(GetLastError());
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(self, 0, size, block.data())) return 1000 + static_cast<int>(GetLastError());
  void *value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length)) return 0;
  return static_cast<int>(std::u16string(static_cast<const char16_t *>(value)).size());
}
