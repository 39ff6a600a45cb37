#include "Payload.h"

#include <rpc.h>
#include <shlobj.h>

#include <string_view>

#include "FolderSecurity.h"
#include "Report.h"

namespace Setupor {

namespace {

// The installers folder below the common application data folder, level by
// level: each is the bootstrapper's to secure.
constexpr const WCHAR *kInstallersLevels[] = {u"\\ZARN", u"\\Installers", u"\\Tavra"};

// The resource's bytes, or the error of the step that failed.
DWORD Locate(const WCHAR *type, const WCHAR *name, const void *&bytes, DWORD &size) {
  HRSRC found = FindResourceW(nullptr, name, type);
  size = found ? SizeofResource(nullptr, found) : 0;
  HGLOBAL loaded = found && size ? LoadResource(nullptr, found) : nullptr;
  bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes) return 0;
  DWORD error = GetLastError() ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND;
  Report("LocateResource failed (%d)\n", error);
  return error;
}

DWORD Write(const std::u16string &path, const void *bytes, DWORD size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    Report("CreateFile failed (%d)\n", error);
    return error;
  }
  DWORD written = 0;
  if (!WriteFile(file, bytes, size, &written, nullptr) || written != size) {
    DWORD error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    Report("WriteFile failed (%d)\n", error);
    CloseHandle(file);
    return error;
  }
  if (!CloseHandle(file)) {
    DWORD error = GetLastError();
    Report("CloseHandle failed (%d)\n", error);
    return error;
  }
  return 0;
}

// Deletes every file of the folder (given with its backslash), then the
// folder.
void RemoveFolder(const std::u16string &folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + u"*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = found.cFileName;
      if (name != u"." && name != u"..") DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// A UUID's text: 8-4-4-4-12 hexadecimal digits.
bool IsUuidText(std::u16string_view name) {
  if (name.size() != 36) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (dash ? c != u'-' : !hex) return false;
  }
  return true;
}

// Removes the folders that earlier runs left in the temporary path when
// they were stopped before their end: UUID-named, holding the run marker.
// A run calls it holding the installation guard, so no other run can still
// be using one.
void RemoveStaleTemporaryFolders(const std::u16string &temp) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((temp + u"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string folder = temp + found.cFileName + u"\\";
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsUuidText(found.cFileName) &&
        GetFileAttributesW((folder + kRunMarker).c_str()) != INVALID_FILE_ATTRIBUTES)
      RemoveFolder(folder);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

bool Payload::Carries(const WCHAR *type, const WCHAR *name) const {
  return FindResourceW(nullptr, name, type) != nullptr;
}

DWORD Payload::TemporaryFolder(std::u16string &folder) {
  if (!temporaryFolder_.empty()) {
    folder = temporaryFolder_;
    return 0;
  }
  WCHAR base[512 + 1] = {};
  DWORD length = GetTempPathW(512, base);
  if (length == 0 || length > 512) {
    DWORD error = GetLastError() ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    Report("GetTempPath failed (%d)\n", error);
    return error;
  }
  RemoveStaleTemporaryFolders(std::u16string(base, length));
  DWORD error = 0;
  for (int attempt = 0; attempt < kTemporaryFolderAttempts; ++attempt) {
    UUID uuid;
    RPC_WSTR text = nullptr;
    RPC_STATUS status = UuidCreate(&uuid);
    if (status == RPC_S_OK) status = UuidToStringW(&uuid, &text);
    if (status != RPC_S_OK) {
      error = static_cast<DWORD>(status);
      continue;
    }
    std::u16string candidate = std::u16string(base, length) + text;
    RpcStringFreeW(&text);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      temporaryFolder_ = candidate + u"\\";
      folder = temporaryFolder_;
      // Marks the folder as a run's, so that a later run can tell it from
      // other programs' folders when this one is stopped before its end.
      HANDLE marker = CreateFileW((temporaryFolder_ + kRunMarker).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (marker == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        Report("CreateFile failed (%d)\n", error);
        return error;
      }
      CloseHandle(marker);
      return 0;
    }
    error = GetLastError();
  }
  Report("CreateDirectory failed (%d)\n", error);
  return error;
}

DWORD Payload::InstallersFolder(std::u16string &folder) {
  WCHAR common[MAX_PATH] = {};
  HRESULT found = SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                   common);
  if (FAILED(found)) {
    Report("SHGetFolderPath failed (%d)\n", static_cast<DWORD>(found));
    return static_cast<DWORD>(found);
  }
  folder = common;
  for (const WCHAR *level : kInstallersLevels) folder += level;
  int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
    Report("SHCreateDirectoryEx failed (%d)\n", static_cast<DWORD>(made));
    return static_cast<DWORD>(made);
  }
  // Found or made, each level is secured before the database goes in.
  std::u16string level = common;
  for (const WCHAR *name : kInstallersLevels) {
    level += name;
    if (DWORD error = RestrictToAdministrators(level)) {
      Report("SetNamedSecurityInfo failed (%d)\n", error);
      return error;
    }
  }
  folder += u"\\";
  return 0;
}

DWORD Payload::Extract(const WCHAR *type, const WCHAR *name, const WCHAR *fileName, Target target,
                       std::u16string &path) {
  const void *bytes = nullptr;
  DWORD size = 0;
  if (DWORD error = Locate(type, name, bytes, size)) return error;
  std::u16string folder;
  DWORD error = target == Target::TemporaryFolder ? TemporaryFolder(folder) : InstallersFolder(folder);
  if (error) return error;
  std::u16string file = folder + fileName;
  // A file found in the installers folder was put there before it was
  // secured, and an overwrite would keep its owner and DACL: it goes first.
  if (target == Target::InstallersFolder) DeleteFileW(file.c_str());
  if ((error = Write(file, bytes, size))) return error;
  path = file;
  return 0;
}

void Payload::RemoveTemporaryFolder() {
  if (temporaryFolder_.empty()) return;
  RemoveFolder(temporaryFolder_);
  temporaryFolder_.clear();
}


}  // namespace Setupor
