// The machine's logon process (C:\Windows\system32\winlogon.exe), started by
// a logon in its session as the system: it only waits, so that the session
// has the process whose token a service takes to start a program on the
// user's desktop. It ends when the machine stops or a test terminates it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  Sleep(INFINITE);
  return 0;
}
