#include <debugapi.h>
#include <platform/DebugOutput.h>

#include <processthreadsapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include <machine/DebugLog.h>

#include "DebugSink.h"
#include "MachineLink.h"
#include "crt/Utf.h"

namespace platform {

namespace {

constexpr size_t kCaptureLimit = 1 << 20;

struct Capture {
  std::mutex mutex;
  std::string text;
};

Capture &TheCapture() {
  static Capture capture;
  return capture;
}

bool EchoToStderr() {
  const char *value = std::getenv("TAVRA_DEBUG_STDERR");
  return value && std::strcmp(value, "1") == 0;
}

// In a machine, the process's file under Logs/debug (<machine/DebugLog.h>).
void AppendToMachineLog(std::string_view utf8) {
  const std::string root = win32::MachineLink::Get().systemRoot();
  if (root.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(machine::DebugLogFolder(root), error);
  std::ofstream(machine::DebugLogFile(root, GetCurrentProcessId()), std::ios::binary | std::ios::app) << utf8;
}

}  // namespace

void AppendDebugOutput(std::string_view utf8) {
  Capture &capture = TheCapture();
  std::lock_guard lock(capture.mutex);
  capture.text.append(utf8);
  if (capture.text.size() > kCaptureLimit) {
    // Drop the oldest text, starting the rest on a whole UTF-8 character.
    size_t cut = capture.text.size() - kCaptureLimit;
    while (cut < capture.text.size() && (static_cast<unsigned char>(capture.text[cut]) & 0xC0) == 0x80) ++cut;
    capture.text.erase(0, cut);
  }
  // Under the lock, so that concurrent writers' lines do not interleave.
  if (EchoToStderr()) std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  AppendToMachineLog(utf8);
}

std::string TakeDebugOutput() {
  Capture &capture = TheCapture();
  std::lock_guard lock(capture.mutex);
  return std::exchange(capture.text, std::string());
}

}  // namespace platform

extern "C" {

// The narrow text is in the process code page, which is UTF-8 here.
void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text) platform::AppendDebugOutput(text);
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  size_t length = 0;
  while (text[length]) ++length;
  platform::AppendDebugOutput(crt::Utf16ToUtf8(text, length));
}

BOOL WINAPI IsDebuggerPresent() { return FALSE; }
}
