/*
 * Loads the Parmlink library from the given path, or, when none is given, from "Parmlink.dll" in
 * the running program's folder.
 */
#include "Binding/ParmlinkLibrary.h"

#include "Utilities/Storage/StringT.h"

namespace {

constexpr DWORD kPathCapacity = MAX_PATH + 1;

VN::StringW DefaultLibraryPath() {
  WCHAR program[kPathCapacity] = {};
  DWORD length = GetModuleFileNameW(nullptr, program, kPathCapacity);
  // A failed or truncated module name (length 0, or equal to the capacity) leaves the program path
  // empty.
  VN::StringW path(length > 0 && length < kPathCapacity ? program : u"");
  return path.Left(path.ReverseFind(u'\\') + 1) + VN::StringW(u"Parmlink.dll");
}

}  // namespace

HMODULE LoadParmlinkLibrary(const WCHAR *path) {
  return path ? LoadLibraryW(path) : LoadLibraryW(DefaultLibraryPath().GetChars());
}

HMODULE LoadParmlinkLibrary(const char *path) {
  return path ? LoadLibraryA(path) : LoadLibraryA(DefaultLibraryPath().ToNarrow().GetChars());
}
