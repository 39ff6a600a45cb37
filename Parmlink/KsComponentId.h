// A helper of the library that its own operations do not use: the component
// id of a device interface.
#pragma once

#include <windows.h>

// The 16 bytes of the product GUID in the component id of the device behind
// `path` (bytes 16-31 of the KSCOMPONENTID answer); 0 or E_FAIL.
HRESULT QueryKsComponentId(const WCHAR *path, BYTE productId[16]);
