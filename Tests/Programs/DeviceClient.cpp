// A Windows program that drives the test device until it is killed:
//   DeviceClient PATH   opens PATH twice, leaves a request pending on the
//                       overlapped handle and runs the period loop on the
//                       synchronous one; exits 3-5 when something fails.
//   DeviceClient PATH ring
//                       holds one request in the device's dispatch routine
//                       (IOCTL_TEST_WAIT) and two more in the handle's
//                       request ring, sets the event "DeviceRingTestReady"
//                       and waits to be killed.
//   DeviceClient PATH exit-waiting
//                       holds an overlapped request in the device's
//                       dispatch routine (IOCTL_TEST_WAIT) on a thread whose
//                       call the daemon answers only once the dispatch
//                       returns; at the event "DeviceExitTestGo" the main
//                       thread exits with 0xC0DE0006.
#include <windows.h>
#include <win32/machine.h>

#include <string>
#include <thread>

#include "PeriodClient.h"
#include "TestDeviceIoctls.h"

namespace {

int HoldRequestsInTheRing(const WCHAR *path) {
  HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"DeviceRingTestReady");
  if (device == INVALID_HANDLE_VALUE || ready == nullptr) return 3;
  char text[4] = "abc", output[4];
  for (int i = 0; i < 2; ++i)
    if (!Control(device, IOCTL_TEST_ECHO, text, sizeof text, output, sizeof output)) return 4;
  static const TestWait wait{600'000, 0};
  std::thread([device] { Control(device, IOCTL_TEST_WAIT, &wait, sizeof wait); }).detach();
  HANDLE query = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  for (TestStats stats{}; stats.waiting != 1; Sleep(1))
    if (!Control(query, IOCTL_TEST_STATS, nullptr, 0, &stats, sizeof stats)) return 4;
  // The ring's worker is inside the dispatch routine: what follows stays in
  // the ring.
  for (int i = 0; i < 2; ++i) {
    std::thread([device] {
      char in[4] = "abc", out[4];
      Control(device, IOCTL_TEST_ECHO, in, sizeof in, out, sizeof out);
    }).detach();
    while (TavraDeviceRingWaiting(device) != i + 1) Sleep(1);
  }
  SetEvent(ready);
  for (;;) Sleep(1000);
}

int ExitWhileACallWaits(const WCHAR *path) {
  HANDLE device =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, u"DeviceExitTestGo");
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (device == INVALID_HANDLE_VALUE || go == nullptr || done == nullptr) return 3;
  std::thread([device, done] {
    static const TestWait wait{600'000, 0};
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    DeviceIoControl(device, IOCTL_TEST_WAIT, const_cast<TestWait *>(&wait), sizeof wait, nullptr, 0, nullptr, &overlapped);
  }).detach();
  if (WaitForSingleObject(go, 60'000) != WAIT_OBJECT_0) return 4;
  ExitProcess(0xC0DE0006);
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  if (argc == 3 && argv[2] == std::u16string(u"ring")) return HoldRequestsInTheRing(argv[1]);
  if (argc == 3 && argv[2] == std::u16string(u"exit-waiting")) return ExitWhileACallWaits(argv[1]);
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
