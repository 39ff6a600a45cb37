/*
 * Diagnostic and failure entry points. A bug check formats its code and four parameters into one
 * line, sends it to the runtime trace, prints it to stderr and aborts the process. DbgPrint
 * formats printf-style text into 512 bytes and traces it. ExRaiseStatus throws the status as a C++
 * exception.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Runtime.h"

using namespace Kernel;

extern "C" {

void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4) {
  char text[128];
  std::snprintf(text, sizeof text, "bug check 0x%X (0x%lX, 0x%lX, 0x%lX, 0x%lX)", code, static_cast<unsigned long>(p1),
                static_cast<unsigned long>(p2), static_cast<unsigned long>(p3), static_cast<unsigned long>(p4));
  Runtime::Trace(text);
  std::fprintf(stderr, "kernel: %s\n", text);
  std::abort();
}

ULONG DbgPrint(PCSTR format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Runtime::Trace(text);
  return 0;
}

void ExRaiseStatus(NTSTATUS status) { throw NTSTATUS_EXCEPTION{status}; }

}  // extern "C"
