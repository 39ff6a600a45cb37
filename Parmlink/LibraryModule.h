// What the client library knows of its own module: its folder (the broker's
// default folder is the library's own), and the registry view of the driver
// key, which this build's bitness decides.
#pragma once

#include <windows.h>

#include "SystemServices/RegistryKey.h"

#ifndef PARMLINK_64BIT
#error "PARMLINK_64BIT must be 0 or 1"
#endif

// The driver key lives in the 32-bit view: a 64-bit build reaches it through
// the alternate view, a 32-bit build through its own view.
inline constexpr bool kDriverKeyAlternateView = PARMLINK_64BIT != 0;

// Kept at process attach: the module's folder with its trailing backslash
// (empty when the name did not fit in MAX_PATH). It is read there, under the
// loader's lock, so that no export needs that lock while it holds the
// manager mutex, which unloading takes in the other order.
void SetLibraryModule(HMODULE module);
const VN::StringW &GetLibraryFolder();

// The driver key, or null when it (or its parent) is missing.
VN::RCPtr<VN::LRegistryKey> OpenDriverKey();
