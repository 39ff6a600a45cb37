/*
 * Maps Windows paths on drive C: to host paths under systemRoot/drive_c and back. ResolveDrivePath
 * first normalises the path lexically, then walks the host directories one component at a time,
 * matching names without case and adopting the host's spelling. Once a component is missing, the
 * remaining ones are appended as given and are not counted in existing. ASCII letters are folded
 * directly and other BMP units through the C.UTF-8 locale. A symbolic link on the existing part of
 * the path is refused.
 */
#include <machine/DrivePath.h>

#include <machine/Text.h>
#include <winerror.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>

namespace machine {
namespace {

locale_t UnicodeLocale() {
  // Created once on first use; if the locale is unavailable it is null, and non-ASCII units then
  // compare exactly.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

// The entry of folder whose name equals name without case: the exact one
// when it exists, else the first in byte order, so that the choice is stable
// when the host holds several that differ only in case.
std::optional<std::string> FindEntry(const std::string &folder, const std::string &name) {
  struct stat status;
  // An entry with the exact spelling needs no directory scan; lstat does not follow links, so a
  // link under this name still matches.
  if (lstat((folder + "/" + name).c_str(), &status) == 0) return name;
  DIR *directory = opendir(folder.c_str());
  if (!directory) return std::nullopt;
  std::u16string wanted = ToUtf16(name);
  std::vector<std::string> matches;
  while (dirent *entry = readdir(directory)) {
    std::string candidate = entry->d_name;
    if (candidate != "." && candidate != ".." && FileNamesEqual(ToUtf16(candidate), wanted))
      matches.push_back(candidate);
  }
  closedir(directory);
  if (matches.empty()) return std::nullopt;
  // std::string compares bytes, so "ABC" is chosen before "abc".
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

char16_t FoldFileNameUnit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
  // A lone surrogate half is not a character, so it is left as it is.
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  locale_t locale = UnicodeLocale();
  if (!locale) return unit;
  wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
  // An uppercase form outside the BMP does not fit in one unit, so the original unit is kept.
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

bool FileNamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // Folding never changes the length, so names of different lengths never match; units that are
  // already equal skip the fold.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldFileNameUnit(a[i]) != FoldFileNameUnit(b[i])) return false;
  return true;
}

uint32_t DrivePath::MissingError() const {
  if (error) return error;
  // With 3 components and existing 2, only the last is missing, which gives ERROR_FILE_NOT_FOUND.
  // With existing 1, a folder is missing, which gives ERROR_PATH_NOT_FOUND.
  return existing + 1 == components ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::string DriveRoot(const std::string &systemRoot) { return systemRoot + "/drive_c"; }

DrivePath ResolveDrivePath(const std::string &systemRoot, std::u16string_view windowsPath,
                           std::u16string_view currentDirectory) {
  DrivePath result;
  WindowsPath normal = NormalizeWindowsPath(windowsPath, currentDirectory);
  if (normal.error) {
    result.error = normal.error;
    return result;
  }
  result.components = normal.components.size();
  std::string host = DriveRoot(systemRoot);
  // Turns false at the first missing component and stays false, since nothing can exist below a
  // missing folder.
  bool found = true;
  for (std::u16string &component : normal.components) {
    std::string name = ToUtf8(component);
    if (found) {
      std::optional<std::string> entry = FindEntry(host, name);
      found = entry.has_value();
      if (found) {
        struct stat status;
        // Nothing in the machine makes links; one on the way could lead out
        // of drive_c, so it is not followed.
        if (lstat((host + "/" + *entry).c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
          // Reset, so no partial host path goes out with the error.
          result = DrivePath{};
          result.error = ERROR_ACCESS_DENIED;
          return result;
        }
        name = *entry;
        // The component takes the host's spelling, so windowsPath reports names as stored.
        component = ToUtf16(name);
        ++result.existing;
      }
    }
    // A missing component is appended in the caller's spelling.
    host += "/" + name;
  }
  result.hostPath = std::move(host);
  result.windowsPath = normal.Text();
  return result;
}

std::string HostPathOf(const std::string &systemRoot, const std::u16string &windowsPath) {
  DrivePath path = ResolveDrivePath(systemRoot, windowsPath);
  // Only an error gives an empty string; a path whose end does not exist still yields its host
  // path.
  return path.error ? std::string() : path.hostPath;
}

std::optional<std::u16string> WindowsPathOfHost(const std::string &systemRoot, const std::string &hostPath) {
  std::string drive = DriveRoot(systemRoot);
  // After the prefix there must be '/' or nothing, so ".../drive_cx" is refused; the drive root
  // itself becomes "C:\".
  if (hostPath.compare(0, drive.size(), drive) != 0) return std::nullopt;
  std::string_view tail = std::string_view(hostPath).substr(drive.size());
  if (!tail.empty() && tail[0] != '/') return std::nullopt;
  std::u16string text = u"C:";
  if (tail.empty()) tail = "/";
  // Each '/' becomes '\'; no case folding or dot handling is done.
  for (char16_t c : ToUtf16(tail)) text += c == u'/' ? u'\\' : c;
  return text;
}

}  // namespace machine
