// Names a code address for a verifier report: the function's (demangled)
// name and where it lies, "name (module+0xoffset)", or "module+0xoffset (no
// symbol)". The dynamic linker knows only exported names; a driver's
// routines are mostly internal (static, in an anonymous namespace, or in a
// program that exports nothing), so the module file's own symbol table is
// read too.
#pragma once

#include <string>

namespace Kernel {

std::string CodeName(const void *address);

}  // namespace Kernel
