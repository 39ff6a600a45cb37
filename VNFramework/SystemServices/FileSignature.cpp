/*
 * Fills WINTRUST_FILE_INFO and WINTRUST_DATA for one file and returns WinVerifyTrust's result
 * unchanged.
 */
#include "SystemServices/FileSignature.h"

#include <softpub.h>
#include <wintrust.h>

namespace VN {

LONG VerifyFileSignature(const WCHAR *path) {
  WINTRUST_FILE_INFO file{sizeof file, path, nullptr, nullptr};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  // With WTD_STATEACTION_IGNORE no state handle is kept, so no closing call follows.
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  data.dwProvFlags = WTD_SAFER_FLAG;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(nullptr, &action, &data);
}

}  // namespace VN
