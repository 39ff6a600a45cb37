// WinVerifyTrust: the generic verify action on a file asks the daemon's
// trust store whether the digest of the file's bytes is listed
// (<wintrust.h> says what is and is not checked).
#include <wintrust.h>

#include <softpub.h>

#include <cstring>

#include <machine/NotificationMessages.h>

#include "FilePath.h"
#include "MachineRequest.h"

using namespace machine;

namespace {

const GUID kGenericVerifyV2 = WINTRUST_ACTION_GENERIC_VERIFY_V2;

LONG VerifyFile(const WINTRUST_FILE_INFO &file) {
  if (file.cbStruct < sizeof(WINTRUST_FILE_INFO) || !file.pcwszFilePath) return E_INVALIDARG;
  const DrivePath path = win32::ResolveFilePath(std::u16string_view(file.pcwszFilePath));
  if (!path.Exists()) return TRUST_E_NOSIGNATURE;
  win32::MachineRequest request;
  request.Start<TrustVerifyRequest>(Op::TrustVerify);
  request.body<TrustVerifyRequest>().pathUnits = request.AppendText(path.windowsPath);
  if (request.Send() != 0) return TRUST_E_NOSIGNATURE;
  const auto *answer = request.Answer<TrustVerifyReply>();
  return answer && answer->trusted ? 0 : TRUST_E_NOSIGNATURE;
}

}  // namespace

extern "C" {

LONG WINAPI WinVerifyTrust(HWND, GUID *action, LPVOID data) {
  auto *trust = static_cast<WINTRUST_DATA *>(data);
  if (!action || !trust || trust->cbStruct < offsetof(WINTRUST_DATA, pSignatureSettings)) return E_INVALIDARG;
  if (std::memcmp(action, &kGenericVerifyV2, sizeof(GUID)) != 0) return TRUST_E_PROVIDER_UNKNOWN;
  if (trust->dwUnionChoice != WTD_CHOICE_FILE) return TRUST_E_SUBJECT_FORM_UNKNOWN;
  if (trust->dwStateAction != WTD_STATEACTION_IGNORE) return HRESULT_FROM_WIN32(ERROR_CALL_NOT_IMPLEMENTED);
  if (!trust->pFile) return E_INVALIDARG;
  return VerifyFile(*trust->pFile);
}

}  // extern "C"
