// Loading the client library at run time, for every program that binds it
// (the binding class, the ASIO driver's link): the library by path, and
// each export by name.
#pragma once

#include <windows.h>

// `path` is the library's full file name, or null for "Parmlink.dll" in the
// folder of the running program (a program name cut at the buffer's bound
// would name another folder: then the bare name stays, which the loader
// looks for in the program's folder only). The narrow form takes UTF-8.
HMODULE LoadParmlinkLibrary(const WCHAR *path);
HMODULE LoadParmlinkLibrary(const char *path);

// Binds `name` into `out`; false when the library lacks it.
template <class F>
bool BindParmlinkExport(HMODULE module, const char *name, F &out) {
  out = reinterpret_cast<F>(GetProcAddress(module, name));
  return out != nullptr;
}
