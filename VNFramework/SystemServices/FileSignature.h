// The signature check of a program file before the package starts it:
// WinVerifyTrust's generic verify action on the file, without user
// interface or revocation checks. 0 when the file passed, else the check's
// result (TRUST_E_NOSIGNATURE for a file the trust store does not list).
#pragma once

#include <windows.h>

namespace VN {

LONG VerifyFileSignature(const WCHAR *path);

}  // namespace VN
