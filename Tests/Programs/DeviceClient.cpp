// A Windows program that drives the test device until it is killed:
//   DeviceClient PATH   opens PATH twice, leaves a request pending on the
//                       overlapped handle and runs the period loop on the
//                       synchronous one; exits 3-5 when something fails.
#include <windows.h>

#include "PeriodClient.h"
#include "TestDeviceIoctls.h"

int wmain(int argc, WCHAR **argv) {
  if (argc != 2) return 2;
  HANDLE stream = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE held =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (stream == INVALID_HANDLE_VALUE || held == INVALID_HANDLE_VALUE) return 3;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD marker = 0;
  if (DeviceIoControl(held, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker, nullptr, &overlapped) ||
      GetLastError() != ERROR_IO_PENDING)
    return 4;
  PeriodClient client(stream, 64);
  if (!client.Start().empty()) return 5;
  for (;;)
    if (!client.Step(20000).empty()) return 5;
}
