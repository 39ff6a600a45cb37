// Files and folders by Windows path: attributes, folders, deletion, the long
// form of a path and folder listings, all through the path resolver (under
// "C:\", without case).
#include <errhandlingapi.h>
#include <fileapi.h>
#include <winbase.h>
#include <winerror.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <machine/Text.h>

#include "FilePath.h"
#include "FileSecurity.h"

using namespace win32;

namespace {

// The Unix epoch counted in FILETIME's 100-nanosecond units, which start in 1601.
constexpr int64_t kUnixEpochAs100ns = 116444736000000000LL;

// One listed item: its UTF-16 name and the stat data (lstat for real entries, stat for the dot
// entries).
struct Entry {
  std::u16string name;
  struct stat info;
};

// The object a find handle points to. next is the index FindNextFileW fills from, and it is
// already 1 when FindFirstFileW returns.
struct Search {
  std::vector<Entry> entries;
  size_t next = 0;
};

// The path resolved, or false with the Win32 error set.
bool Resolve(LPCWSTR path, machine::DrivePath &out, bool mustExist) {
  // With mustExist false, callers that create things accept a missing leaf but still get the
  // resolver's own errors.
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out = ResolveFilePath(std::u16string_view(path));
  if (out.error) {
    SetLastError(out.error);
    return false;
  }
  if (mustExist && !out.Exists()) {
    // The resolver picks the error for a missing path, not this code.
    SetLastError(out.MissingError());
    return false;
  }
  return true;
}

// A folder reports only FILE_ATTRIBUTE_DIRECTORY. A file reports ARCHIVE, plus READONLY when the
// owner's write bit is clear, so mode 0444 gives 0x21.
DWORD AttributesOf(const struct stat &info) {
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE | ((info.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

FILETIME FileTimeOf(const timespec &time) {
  // tv_sec 1 and tv_nsec 500 give 116444736000000000 + 10000000 + 5. The low 32 bits go to the
  // first field and the high 32 bits to the second.
  int64_t value = kUnixEpochAs100ns + int64_t{time.tv_sec} * 10000000 + time.tv_nsec / 100;
  return {static_cast<DWORD>(value), static_cast<DWORD>(static_cast<uint64_t>(value) >> 32)};
}

// Windows wildcards: * any run, ? any one unit, compared without case.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  // An empty pattern matches only an empty name.
  if (pattern.empty()) return name.empty();
  if (pattern[0] == u'*') {
    // Every split is tried, from an empty run to the whole rest. "*.txt" against "a.txt" fails at
    // skip 0 and matches at skip 1.
    for (size_t skip = 0; skip <= name.size(); ++skip)
      if (Matches(pattern.substr(1), name.substr(skip))) return true;
    return false;
  }
  if (name.empty()) return false;
  // Units are compared one at a time through FileNamesEqual, so case is ignored per unit, and '?'
  // accepts any unit.
  if (pattern[0] != u'?' && !machine::FileNamesEqual(pattern.substr(0, 1), name.substr(0, 1))) return false;
  return Matches(pattern.substr(1), name.substr(1));
}

void Fill(const Entry &entry, WIN32_FIND_DATAW &data) {
  // Clearing first leaves the alternate name empty and cFileName zero-filled, so the copied name
  // always keeps a terminator.
  data = {};
  data.dwFileAttributes = AttributesOf(entry.info);
  data.ftCreationTime = FileTimeOf(entry.info.st_ctim);
  data.ftLastAccessTime = FileTimeOf(entry.info.st_atim);
  data.ftLastWriteTime = FileTimeOf(entry.info.st_mtim);
  // Folders keep a size of 0.
  if (!S_ISDIR(entry.info.st_mode)) {
    data.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(entry.info.st_size) >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.info.st_size);
  }
  // At most MAX_PATH - 1 units are copied, so the last unit stays the zero written by the reset.
  size_t units = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
  std::memcpy(data.cFileName, entry.name.data(), units * sizeof(WCHAR));
}

// The folder's entries that match, "." and ".." first (not in the root),
// then in the order of their upper-case names, as NTFS lists them.
std::vector<Entry> List(const machine::DrivePath &folder, std::u16string_view pattern) {
  std::vector<Entry> entries;
  // Only below the root, and only when the pattern matches them: "*" adds "." and "..", while
  // "*.txt" adds neither. stat follows them to the real folders.
  if (folder.components > 0)
    for (const char *dot : {".", ".."}) {
      Entry entry{machine::ToUtf16(dot), {}};
      if (Matches(pattern, entry.name) && stat((folder.hostPath + "/" + dot).c_str(), &entry.info) == 0)
        entries.push_back(entry);
    }
  // The dot entries are counted so that the sort leaves them in front.
  size_t dots = entries.size();
  if (DIR *dir = opendir(folder.hostPath.c_str())) {
    while (dirent *item = readdir(dir)) {
      std::string host = item->d_name;
      // readdir's own dot entries are skipped, since they were handled above or belong to the
      // root.
      if (host == "." || host == "..") continue;
      Entry entry{machine::ToUtf16(host), {}};
      // lstat does not follow links, so symbolic links are recognised and left out below. An entry
      // whose lstat fails, such as one removed after readdir returned it, is dropped.
      if (!Matches(pattern, entry.name) || lstat((folder.hostPath + "/" + host).c_str(), &entry.info) != 0) continue;
      if (S_ISLNK(entry.info.st_mode)) continue;
      entries.push_back(std::move(entry));
    }
    closedir(dir);
  }
  // Names are folded unit by unit and compared by code unit. std::sort is not stable, so names
  // that fold equal come in no set order.
  auto folded = [](const std::u16string &name) {
    std::u16string out = name;
    for (char16_t &unit : out) unit = machine::FoldFileNameUnit(unit);
    return out;
  };
  std::sort(entries.begin() + static_cast<long>(dots), entries.end(),
            [&](const Entry &a, const Entry &b) { return folded(a.name) < folded(b.name); });
  return entries;
}

}  // namespace

extern "C" {

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  machine::DrivePath path;
  struct stat info {};
  // Resolve has already checked that the path exists. stat follows a link, and failing anyway is
  // reported as ERROR_FILE_NOT_FOUND.
  if (!Resolve(fileName, path, true)) return INVALID_FILE_ATTRIBUTES;
  if (stat(path.hostPath.c_str(), &info) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(info);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  machine::DrivePath path;
  if (!Resolve(pathName, path, false)) return FALSE;
  // Any existing item blocks creation, a file as well as a folder.
  if (path.Exists()) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (!path.ParentExists()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(path.hostPath.c_str(), 0755) != 0) {
    // A file on the way is a path that does not lead anywhere, as NTFS says.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Reached only when mkdir made the folder, so RecordCreatorOwner runs for folders this call
  // created.
  RecordCreatorOwner(path.hostPath);
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
  machine::DrivePath path;
  if (!Resolve(fileName, path, true)) return FALSE;
  struct stat info {};
  // lstat makes a link itself the thing removed, not its target. Folders are refused, and every
  // failure is reported as ERROR_ACCESS_DENIED.
  if (lstat(path.hostPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || unlink(path.hostPath.c_str()) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) {
  machine::DrivePath path;
  if (!Resolve(pathName, path, true)) return FALSE;
  struct stat info {};
  // Anything that is not a folder gives ERROR_DIRECTORY.
  if (lstat(path.hostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // The root, with 0 components, is never removed.
  if (path.components == 0 || rmdir(path.hostPath.c_str()) != 0) {
    // POSIX lets rmdir report a non-empty folder as either ENOTEMPTY or EEXIST, so both map to
    // ERROR_DIR_NOT_EMPTY.
    SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
  machine::DrivePath from, to;
  if (!Resolve(existingFileName, from, true) || !Resolve(newFileName, to, false)) return FALSE;
  struct stat info {};
  if (stat(from.hostPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!to.ParentExists()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (to.Exists()) {
    struct stat target {};
    // failIfExists short-circuits the stat. Without it, an existing file is replaced, but an
    // existing folder is refused with ERROR_ACCESS_DENIED.
    if (failIfExists || stat(to.hostPath.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) {
      SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Written beside the target and renamed over it: a reader never sees half
  // a file, and a failed copy leaves the old one.
  const std::string partial = to.hostPath + ".copying";
  // The error_code overload keeps copy_file from throwing out of a C entry point.
  std::error_code error;
  // overwrite_existing replaces any file that already sits at the ".copying" name instead of
  // failing on it.
  std::filesystem::copy_file(from.hostPath, partial, std::filesystem::copy_options::overwrite_existing, error);
  if (error || rename(partial.c_str(), to.hostPath.c_str()) != 0) {
    // The partial file is removed whether the copy or the rename failed.
    unlink(partial.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

// The rename is atomic on the host, so a replaced file is never seen half
// written; the write-through request is met by the rename itself.
BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  machine::DrivePath from, to;
  // Only MOVEFILE_REPLACE_EXISTING is read from flags. Whether a folder may be renamed onto a
  // file, or the reverse, is left to rename, and its refusal is reported as ERROR_ACCESS_DENIED.
  if (!Resolve(existingFileName, from, true) || !Resolve(newFileName, to, false)) return FALSE;
  if (!to.ParentExists()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (to.Exists() && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (rename(from.hostPath.c_str(), to.hostPath.c_str()) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  machine::DrivePath path;
  if (!Resolve(shortPath, path, true)) return 0;
  const std::u16string &text = path.windowsPath;
  // The result is the resolver's windowsPath. For the 10-unit "C:\Windows", a bufferLength of 10
  // returns 11, the size needed with the terminator, and 11 copies 11 units and returns 10.
  if (!longPath || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(longPath, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(text.size());
}

HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  if (!fileName || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view text(fileName);
  // "C:\data\*.txt" splits into the folder "C:\data\" and the pattern "*.txt". A name with no
  // separator, or one ending in a separator, has no pattern and fails as not found.
  size_t cut = text.find_last_of(u"\\/");
  if (cut == std::u16string_view::npos || cut + 1 == text.size()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string folderText(text.substr(0, cut + 1));
  machine::DrivePath folder;
  if (!Resolve(folderText.c_str(), folder, false)) return INVALID_HANDLE_VALUE;
  struct stat info {};
  // A missing folder and a path that names a file both give ERROR_PATH_NOT_FOUND.
  if (!folder.Exists() || stat(folder.hostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_unique<Search>();
  search->entries = List(folder, text.substr(cut + 1));
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(search->entries[search->next++], *findData);
  // The handle is the Search object itself, and the caller owns it until FindClose.
  return search.release();
}

BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
  // The handle is only checked against null and INVALID_HANDLE_VALUE before being used as a
  // Search.
  auto *search = static_cast<Search *>(findFile);
  if (!search || findFile == INVALID_HANDLE_VALUE || !findData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once the list is used up, every further call keeps returning ERROR_NO_MORE_FILES.
  if (search->next == search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Fill(search->entries[search->next++], *findData);
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE findFile) {
  if (!findFile || findFile == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Frees the listing, so the handle must not be used again.
  delete static_cast<Search *>(findFile);
  return TRUE;
}
}
