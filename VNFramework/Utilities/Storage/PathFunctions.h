// Path helpers of the framework: safe file names, folders along a path, file
// tests, the long form of a path, and folder listings. They return result
// codes and do not throw (but for out of memory).
#pragma once

#include <windows.h>

#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

// The text with each of \ / : * ? " < > | & ; , ^ ( ) made an underscore.
StringT<WCHAR, char> MakeValidFileName(const StringT<WCHAR, char> &text);
// 1 when the folder exists, 0 when it was made (with the folders above it),
// E_FAIL when the path is a file or cannot be made.
LONG EnsureFolder(const StringT<WCHAR, char> &path);
bool CreatePath(const StringT<WCHAR, char> &path, bool lastIsFile);
bool FileExists(const StringT<WCHAR, char> &path);
// The long form, or the path unchanged when there is none that fits.
StringT<WCHAR, char> GetLongPath(const StringT<WCHAR, char> &path);
// The full paths of the folder's files matching the pattern (count or error).
LONG FindFiles(const StringT<WCHAR, char> &folder, const StringT<WCHAR, char> &pattern, StringArrayW &out);
// The full paths of the folder's subfolders whose names do not begin with ".".
LONG FindFolders(const StringT<WCHAR, char> &folder, StringArrayW &out);

}  // namespace VN
