/*
 * Wraps Win32 attribute and find calls for paths. FindFiles and FindFolders clear the output and
 * share Collect, differing only in the filter they pass. CreatePath makes each folder prefix in
 * turn and judges success by the attributes afterwards.
 */
#include "Utilities/Storage/PathFunctions.h"

namespace VN {

namespace {

using StringW = StringT<WCHAR, char>;

bool IsFolder(const StringW &path) {
  DWORD attributes = GetFileAttributesW(path.GetChars());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds folder\name of every entry the filter keeps; the count, or E_FAIL when
// the listing broke off.
template <typename Keep>
LONG Collect(const StringW &folder, const StringW &pattern, StringArrayW &out, Keep keep) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + StringW(u"\\") + pattern).GetChars(), &data);
  // No match leaves the output unchanged and returns its count.
  if (search == INVALID_HANDLE_VALUE) return out.GetCount();
  do {
    if (keep(data)) out.Add(folder + StringW(u"\\") + StringW(data.cFileName));
  } while (FindNextFileW(search, &data));
  // Read before FindClose, so it still reports why FindNextFileW stopped.
  DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? out.GetCount() : E_FAIL;
}

}  // namespace

StringW MakeValidFileName(const StringW &text) {
  StringW out = text;
  out.ReplaceChars(u"\\/:*?\"<>|&;,^()", u'_');
  return out;
}

bool CreatePath(const StringW &path, bool lastIsFile) {
  const int length = path.GetLength();
  const WCHAR *chars = path.GetChars();
  int lastSeparator = -1;
  // Starting at 1 skips a leading separator; for dir\sub\f.txt the folders dir and dir\sub are
  // made, and failures for ones that already exist are ignored.
  for (int i = 1; i < length; ++i) {
    if (chars[i] != u'\\' && chars[i] != u'/') continue;
    lastSeparator = i;
    CreateDirectoryW(path.Left(i).GetChars(), nullptr);
  }
  if (!lastIsFile) {
    CreateDirectoryW(chars, nullptr);
    return GetFileAttributesW(chars) != INVALID_FILE_ATTRIBUTES;
  }
  // For a file, success means the parent folder exists; with no separator there is nothing to
  // make.
  return lastSeparator < 0 || GetFileAttributesW(path.Left(lastSeparator).GetChars()) != INVALID_FILE_ATTRIBUTES;
}

LONG EnsureFolder(const StringW &path) {
  DWORD attributes = GetFileAttributesW(path.GetChars());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : E_FAIL;
  return CreatePath(path, false) ? 0 : E_FAIL;
}

bool FileExists(const StringW &path) {
  DWORD attributes = GetFileAttributesW(path.GetChars());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The buffer is used only when the call filled it completely.
StringW GetLongPath(const StringW &path) {
  WCHAR buffer[MAX_PATH];
  DWORD length = GetLongPathNameW(path.GetChars(), buffer, MAX_PATH);
  // 0 is a failure, and a length of MAX_PATH or more is the size the call needed.
  if (length == 0 || length >= MAX_PATH) return path;
  return StringW(buffer);
}

LONG FindFiles(const StringW &folder, const StringW &pattern, StringArrayW &out) {
  out.RemoveAll();
  // A missing folder gives E_NOTIMPL here but E_INVALIDARG in FindFolders.
  if (!IsFolder(folder)) return E_NOTIMPL;
  return Collect(folder, pattern, out,
                 [](const WIN32_FIND_DATAW &data) { return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY); });
}

LONG FindFolders(const StringW &folder, StringArrayW &out) {
  out.RemoveAll();
  if (!IsFolder(folder)) return E_INVALIDARG;
  return Collect(folder, StringW(u"*"), out, [](const WIN32_FIND_DATAW &data) {
    // The dot test drops . and .. and any folder whose name begins with a dot.
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.cFileName[0] != u'.';
  });
}

}  // namespace VN
