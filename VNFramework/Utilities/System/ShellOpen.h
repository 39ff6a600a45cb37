// Opening a document or web address with the user's default program.
#pragma once

#include <windows.h>

#include "Utilities/Storage/StringT.h"

namespace VN {

// Performs the shell's "open" on the text; S_OK or E_FAIL.
HRESULT ShellOpen(const StringW &target);

// The shell's result as ShellOpen reports it: success is above 32 read as an
// unsigned number (so a "negative" handle value is success too).
HRESULT ShellOpenResult(HINSTANCE result);

}  // namespace VN
