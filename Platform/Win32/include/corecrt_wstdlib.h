// Number parsing of the C runtime with MSVC semantics ("42abc" reads as 42).
#pragma once

#include <winnt.h>

WINBASEAPI int _wtoi(const WCHAR *s);
WINBASEAPI LONG _wtol(const WCHAR *s);
WINBASEAPI LONGLONG _wtoi64(const WCHAR *s);
WINBASEAPI double _wtof(const WCHAR *s);
WINBASEAPI LONGLONG _atoi64(const char *s);
