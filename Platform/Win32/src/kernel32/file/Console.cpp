// The console of a process is the terminal it runs on (its standard
// descriptors); there is no window. The screen buffer's size is remembered
// per process so that a program reads back what it set.
#include <consoleapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <mutex>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Standard handles are fixed values that no kernel object handle takes
// (those are small multiples of 4).
HANDLE StandardHandle(int descriptor) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x10001 + 2 * descriptor));
}

int DescriptorOf(HANDLE handle) {
  for (int fd = 0; fd <= 2; ++fd)
    if (handle == StandardHandle(fd)) return fd;
  return -1;
}

std::mutex lock;
bool allocated = false;
COORD bufferSize{80, 300};

}  // namespace

extern "C" {

// One console per process, as on Windows: a second one is refused.
BOOL WINAPI AllocConsole() {
  std::lock_guard<std::mutex> guard(lock);
  if (allocated) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  allocated = true;
  winsize terminal{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &terminal) == 0 && terminal.ws_col > 0)
    bufferSize.X = static_cast<SHORT>(terminal.ws_col);
  return TRUE;
}

BOOL WINAPI FreeConsole() {
  std::lock_guard<std::mutex> guard(lock);
  allocated = false;
  return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD stdHandle) {
  switch (stdHandle) {
    case STD_INPUT_HANDLE:
      return StandardHandle(0);
    case STD_OUTPUT_HANDLE:
      return StandardHandle(1);
    case STD_ERROR_HANDLE:
      return StandardHandle(2);
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info) {
  if (DescriptorOf(console) < 1 || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(lock);
  *info = {};
  info->dwSize = bufferSize;
  info->srWindow = {0, 0, static_cast<SHORT>(bufferSize.X - 1), 24};
  info->dwMaximumWindowSize = {bufferSize.X, 25};
  info->wAttributes = 7;
  return TRUE;
}

// Windows refuses a buffer smaller than the window (80 x 25 here).
BOOL WINAPI SetConsoleScreenBufferSize(HANDLE console, COORD size) {
  if (DescriptorOf(console) < 1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (size.X < 1 || size.Y < 25) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(lock);
  bufferSize = size;
  return TRUE;
}
}
