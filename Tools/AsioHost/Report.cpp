/*
 * Prints formatted text to the console and, while a log is open, the same bytes to the log file.
 * The file-local descriptor is -1 whenever no log is open, which is what Print and CloseLog test.
 */
#include "Report.h"

#include <windows.h>
#include <corecrt_io.h>

#include <cstdarg>
#include <cstdio>

namespace AsioHost {
namespace {

int logFile = -1;

}  // namespace

bool OpenLog(const std::u16string &windowsPath) {
  // _O_TRUNC empties an existing file, _O_BINARY writes newlines unchanged, and _SH_DENYNO lets
  // other readers open the file while it is being written.
  return _wsopen_s(&logFile, windowsPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO,
                   _S_IREAD | _S_IWRITE) == 0;
}

void CloseLog() {
  if (logFile >= 0) _close(logFile);
  logFile = -1;
}

void Print(const char *format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  // vsnprintf returns the length it wanted to write, so longer text is cut to what the buffer
  // holds: 1500 wanted gives 1023 written.
  const unsigned size = static_cast<unsigned>(length < static_cast<int>(sizeof(text)) ? length : sizeof(text) - 1);
  std::fwrite(text, 1, size, stdout);
  if (logFile >= 0) _write(logFile, text, size);
}

}  // namespace AsioHost
