// What the host tool prints: to its console, and also to a log file inside
// the machine when one was named (/log), which is where tests read it.
#pragma once

#include <string>

namespace AsioHost {

// False when the file cannot be created.
bool OpenLog(const std::u16string &windowsPath);
void CloseLog();
// printf-style; each call appends to the console and the log.
void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace AsioHost
