// COM's text form of GUIDs: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <guiddef.h>
#include <winerror.h>
#include <winnt.h>

typedef WCHAR OLECHAR, *LPOLESTR;
typedef const WCHAR *LPCOLESTR;
typedef CLSID *LPCLSID;
typedef IID *LPIID;

extern "C" {
// Writes the upper-case text form; returns the characters written including
// the terminator, or 0 when the buffer holds fewer than 39.
WINBASEAPI int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
// Strict parse of the text form (either case of hexadecimal digits); bad text
// gives CO_E_CLASSSTRING and leaves GUID_NULL. Class names are not looked up.
WINBASEAPI HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// The same parse; bad text gives E_INVALIDARG.
WINBASEAPI HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid);
}
