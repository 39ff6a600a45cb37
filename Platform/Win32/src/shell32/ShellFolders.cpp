// Shell folders of the machine by CSIDL number, and the shell's creation of
// a folder path. The per-user folders are the calling account's.
#include <shlobj.h>
#include <wow64apiset.h>

#include <string>
#include <string_view>

#include <machine/Tokens.h>
#include <platform/FaultPlan.h>

#include "ProcessAccount.h"

namespace {

// The program files folder that a program of this bitness sees: 32-bit
// programs on 64-bit Windows get the (x86) one, as WOW64 gives them.
std::u16string ProgramFilesFolder() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? u"C:\\Program Files (x86)" : u"C:\\Program Files";
}

// The account's local application data folder: its temporary folder's
// parent (C:\Users\<name>\AppData\Local; the system's is under its
// profile in system32\config).
std::u16string LocalAppDataFolder() {
  const machine::MachineUser account = win32::ProcessAccount();
  if (account == machine::MachineUser::System) return u"C:\\Windows\\system32\\config\\systemprofile\\AppData\\Local";
  const std::u16string temp = machine::TempFolderOf(account);
  return temp.substr(0, temp.rfind(u'\\'));
}

// The account's documents folder, in its profile beside AppData.
std::u16string DocumentsFolder() {
  const std::u16string local = LocalAppDataFolder();
  const std::u16string profile = local.substr(0, local.size() - std::u16string_view(u"\\AppData\\Local").size());
  return profile + u"\\Documents";
}

}  // namespace

extern "C" {

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  std::u16string folder;
  switch (csidl & 0xFF) {  // without the CSIDL_FLAG_ bits
    case CSIDL_FONTS: folder = u"C:\\Windows\\Fonts"; break;
    case CSIDL_COMMON_APPDATA: folder = u"C:\\ProgramData"; break;
    case CSIDL_PROGRAM_FILES: folder = ProgramFilesFolder(); break;
    case CSIDL_LOCAL_APPDATA: folder = LocalAppDataFolder(); break;
    case CSIDL_PERSONAL: folder = DocumentsFolder(); break;
    default: return E_INVALIDARG;
  }
  if (csidl & CSIDL_FLAG_CREATE) {
    int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(made);
  }
  folder.copy(path, folder.size());
  path[folder.size()] = 0;
  return S_OK;
}

int WINAPI SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES *) {
  std::u16string text = path ? path : u"";
  if (DWORD fault = win32::PlannedFault("SHCreateDirectoryExW", text)) {
    SetLastError(fault);
    return static_cast<int>(fault);
  }
  bool absolute = text.size() >= 3 && text[1] == u':' && text[2] == u'\\';
  if (!absolute) {
    SetLastError(ERROR_BAD_PATHNAME);
    return ERROR_BAD_PATHNAME;
  }
  while (text.size() > 3 && text.back() == u'\\') text.pop_back();
  DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    int result = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    SetLastError(static_cast<DWORD>(result));
    return result;
  }
  // Each level from the top; one that exists is passed over.
  for (size_t at = text.find(u'\\', 3); ; at = text.find(u'\\', at + 1)) {
    std::u16string level = text.substr(0, at);
    if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return static_cast<int>(GetLastError());
    if (at == std::u16string::npos) break;
  }
  SetLastError(ERROR_SUCCESS);
  return ERROR_SUCCESS;
}
}
