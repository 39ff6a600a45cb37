// The lexical half of resolving a Windows file path: the Win32 normalisation
// rules (separators, "." and "..", trailing dots and spaces, the verbatim
// and device prefixes, drive-relative and rooted forms) applied to a path on
// the machine's only drive. Pure: it never looks at a file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct WindowsPath {
  uint32_t error = 0;  // a Win32 error; the components are empty unless it is 0
  // Below "C:\", in order; empty for the root itself.
  std::vector<std::u16string> components;

  // "C:\a\b" (the root is "C:\").
  std::u16string Text() const;
};

// Longest component a file system of the machine takes, in UTF-16 units.
inline constexpr size_t kMaxComponentUnits = 255;

// Normalises path as Win32 does before it opens a file. A relative path, a
// rooted one ("\x") and a drive-relative one ("C:x") continue from
// currentDirectory, which must itself be an absolute "C:\" path. ".." never
// climbs above "C:\". Errors: ERROR_PATH_NOT_FOUND (empty, another drive, a
// device other than a drive), ERROR_BAD_NETPATH (a UNC share),
// ERROR_INVALID_NAME (a character no file name may hold, or "." / ".." / an
// empty component in a \\?\ path), ERROR_FILENAME_EXCED_RANGE (a component
// longer than 255 units).
WindowsPath NormalizeWindowsPath(std::u16string_view path, std::u16string_view currentDirectory = u"C:\\");

}  // namespace machine
