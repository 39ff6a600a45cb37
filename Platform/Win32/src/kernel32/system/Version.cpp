// GetVersionExW from the machine's configuration.
#include <sysinfoapi.h>

#include <errhandlingapi.h>
#include <winerror.h>

#include <cstring>

#include "MachineSettings.h"

extern "C" {

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  // Only the two known structure sizes pass. The size decides how many bytes are cleared and
  // whether the extended fields are written.
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const machine::MachineConfig &config = win32::MachineSettings();
  // Clears the whole structure, including the service-pack string. The size field is wiped by this
  // and is written back on the next line.
  std::memset(info, 0, size);
  info->dwOSVersionInfoSize = size;
  info->dwMajorVersion = config.osMajor;
  info->dwMinorVersion = config.osMinor;
  info->dwBuildNumber = config.osBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto *ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wSuiteMask = VER_SUITE_SINGLEUSERTS;
    ex->wProductType = VER_NT_WORKSTATION;
  }
  return TRUE;
}

}
