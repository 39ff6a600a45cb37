// The process's diagnostics sink: a narrow and a wide debug stream (to the
// debugger, or to a UDP log once a target is set) and the output stream
// pointers, which Open turns to the standard error streams of a new console.
//
// The wide stream is a wchar_t stream: the standard library formats numbers
// for wchar_t but not for char16_t. Its text becomes UTF-16 (for the
// debugger) or UTF-8 (for the log) when it is flushed, so the host's 32-bit
// wchar_t never leaves the process.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>

#include "Utilities/Diagnostics/DebugStream.h"

namespace VN {

class DebugConsole {
 public:
  static void Open();
  // A null host keeps the one set before; the port is always stored (0 or
  // less: the debugger).
  static void SetTarget(const char *host, LONG port);

  static std::ostream &Output() { return *Instance().m_output; }
  static std::wostream &WideOutput() { return *Instance().m_wideOutput; }
  static std::ostream &DebugStream() { return Instance().m_debug; }
  static std::wostream &WideDebugStream() { return Instance().m_wideDebug; }

  DebugConsole(const DebugConsole &) = delete;
  DebugConsole &operator=(const DebugConsole &) = delete;

 private:
  DebugConsole() = default;
  static DebugConsole &Instance();

  basic_dostream<char> m_debug;
  basic_dostream<wchar_t> m_wideDebug;
  std::ostream *m_output = &m_debug;
  std::wostream *m_wideOutput = &m_wideDebug;
};

}  // namespace VN
