// Reports the Windows version its machine plays: the exit code is
// major << 24 | minor << 16 | build (low 16 bits), or 0 when GetVersionExW fails.
#include <windows.h>

int wmain(int, WCHAR **) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) return 0;
  return static_cast<int>(info.dwMajorVersion << 24 | info.dwMinorVersion << 16 | (info.dwBuildNumber & 0xFFFF));
}
