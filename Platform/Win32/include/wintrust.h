// The trust check: WinVerifyTrust asks whether a file's publisher is
// trusted. Here a file is trusted when the SHA-256 digest of its bytes is
// listed in the machine's trust store (Trust/ catalogs, kept by the daemon):
// the generic verify action with a WINTRUST_FILE_INFO answers 0 or
// TRUST_E_NOSIGNATURE (also when the file cannot be read); no revocation
// or publisher checks are made. Any other action, subject form or state
// action never trusts. The file handle in WINTRUST_FILE_INFO is not used:
// the file is read by its path. Layouts are the 64-bit ABI's.
#pragma once

#include <windef.h>
#include <guiddef.h>
#include <winerror.h>

// Results (winerror.h's on Windows).
#ifndef TRUST_E_NOSIGNATURE
#define TRUST_E_PROVIDER_UNKNOWN _HRESULT_TYPEDEF_(0x800B0001L)
#define TRUST_E_ACTION_UNKNOWN _HRESULT_TYPEDEF_(0x800B0002L)
#define TRUST_E_SUBJECT_FORM_UNKNOWN _HRESULT_TYPEDEF_(0x800B0003L)
#define TRUST_E_NOSIGNATURE _HRESULT_TYPEDEF_(0x800B0100L)
#endif

#define WTD_UI_ALL 1
#define WTD_UI_NONE 2
#define WTD_UI_NOBAD 3
#define WTD_UI_NOGOOD 4

#define WTD_REVOKE_NONE 0x00000000
#define WTD_REVOKE_WHOLECHAIN 0x00000001

#define WTD_CHOICE_FILE 1
#define WTD_CHOICE_CATALOG 2
#define WTD_CHOICE_BLOB 3
#define WTD_CHOICE_SIGNER 4
#define WTD_CHOICE_CERT 5

#define WTD_STATEACTION_IGNORE 0x00000000
#define WTD_STATEACTION_VERIFY 0x00000001
#define WTD_STATEACTION_CLOSE 0x00000002

#define WTD_SAFER_FLAG 0x00000100
#define WTD_REVOCATION_CHECK_NONE 0x00000010

#define WTD_UICONTEXT_EXECUTE 0
#define WTD_UICONTEXT_INSTALL 1

typedef struct WINTRUST_FILE_INFO_ {
  DWORD cbStruct;
  LPCWSTR pcwszFilePath;
  HANDLE hFile;
  GUID *pgKnownSubject;
} WINTRUST_FILE_INFO, *PWINTRUST_FILE_INFO;

typedef struct _WINTRUST_DATA {
  DWORD cbStruct;
  LPVOID pPolicyCallbackData;
  LPVOID pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  union {
    WINTRUST_FILE_INFO *pFile;
    LPVOID pCatalog;
    LPVOID pBlob;
    LPVOID pSgnr;
    LPVOID pCert;
  };
  DWORD dwStateAction;
  HANDLE hWVTStateData;
  WCHAR *pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  LPVOID pSignatureSettings;
} WINTRUST_DATA, *PWINTRUST_DATA;

static_assert(sizeof(WINTRUST_FILE_INFO) == 32);
static_assert(sizeof(WINTRUST_DATA) == 88 && offsetof(WINTRUST_DATA, pFile) == 40 &&
              offsetof(WINTRUST_DATA, dwProvFlags) == 72);

extern "C" {
WINBASEAPI LONG WINAPI WinVerifyTrust(HWND window, GUID *action, LPVOID data);
}
