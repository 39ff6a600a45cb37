#include <machine/WindowsPath.h>

#include <winerror.h>

namespace machine {
namespace {

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsDriveC(std::u16string_view text) {
  return text.size() >= 2 && (text[0] == u'C' || text[0] == u'c') && text[1] == u':';
}

bool IsDriveLetterColon(std::u16string_view text) {
  return text.size() >= 2 && text[1] == u':' &&
         ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
}

bool IsForbidden(char16_t unit) {
  return unit < 0x20 || unit == u'<' || unit == u'>' || unit == u':' || unit == u'"' || unit == u'|' || unit == u'?' ||
         unit == u'*' || unit == u'/';
}

// Splits at backslashes (and slashes unless verbatim) and applies each
// component to out. Verbatim components are taken as they stand, so the
// names our file system cannot hold ("", ".", "..") are refused.
uint32_t Append(std::u16string_view text, bool verbatim, std::vector<std::u16string> &out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !(text[end] == u'\\' || (!verbatim && text[end] == u'/'))) ++end;
    std::u16string_view component = text.substr(start, end - start);
    bool last = end >= text.size();
    start = end + 1;
    if (verbatim) {
      if (component.empty() && last) break;
      if (component.empty() || component == u"." || component == u"..") return ERROR_INVALID_NAME;
    } else {
      if (component == u"..") {
        if (!out.empty()) out.pop_back();
        continue;
      }
      // Win32 file names never end in a dot or a space: creation drops
      // them, so lookups drop them too ("a.txt. " is "a.txt").
      while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) component.remove_suffix(1);
      if (component.empty()) continue;
    }
    for (char16_t unit : component)
      if (IsForbidden(unit)) return ERROR_INVALID_NAME;
    if (component.size() > kMaxComponentUnits) return ERROR_FILENAME_EXCED_RANGE;
    out.emplace_back(component);
  }
  return 0;
}

WindowsPath Failed(uint32_t error) { return WindowsPath{error, {}}; }

}  // namespace

std::u16string WindowsPath::Text() const {
  std::u16string text = u"C:\\";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i) text += u'\\';
    text += components[i];
  }
  return text;
}

WindowsPath NormalizeWindowsPath(std::u16string_view path, std::u16string_view currentDirectory) {
  WindowsPath result;
  if (path.empty()) return Failed(ERROR_PATH_NOT_FOUND);

  // \\?\ passes the rest to the file system untouched: no slash conversion,
  // no "..", no trimming.
  if (path.substr(0, 4) == u"\\\\?\\") {
    std::u16string_view rest = path.substr(4);
    if (rest.size() >= 4 && (rest[0] == u'U' || rest[0] == u'u') && (rest[1] == u'N' || rest[1] == u'n') &&
        (rest[2] == u'C' || rest[2] == u'c') && rest[3] == u'\\')
      return Failed(ERROR_BAD_NETPATH);
    if (!IsDriveC(rest) || rest.size() < 3 || rest[2] != u'\\') return Failed(ERROR_PATH_NOT_FOUND);
    if (uint32_t error = Append(rest.substr(3), true, result.components)) return Failed(error);
    return result;
  }

  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\.\C:\x (and //?/C:/x, which Win32 reads the same way) is the drive;
    // any other device is not a file; anything else is a UNC share.
    if (path.size() >= 4 && (path[2] == u'.' || path[2] == u'?') && IsSeparator(path[3])) {
      std::u16string_view device = path.substr(4);
      if (!IsDriveC(device) || (device.size() > 2 && !IsSeparator(device[2]))) return Failed(ERROR_PATH_NOT_FOUND);
      if (uint32_t error = Append(device.substr(2), false, result.components)) return Failed(error);
      return result;
    }
    return Failed(ERROR_BAD_NETPATH);
  }

  std::u16string_view rest = path;
  bool fromRoot = false;
  if (IsDriveLetterColon(path)) {
    if (!IsDriveC(path)) return Failed(ERROR_PATH_NOT_FOUND);
    rest = path.substr(2);
    fromRoot = !rest.empty() && IsSeparator(rest[0]);
  } else {
    fromRoot = IsSeparator(path[0]);
  }
  if (!fromRoot) {
    if (currentDirectory.size() < 3 || !IsDriveC(currentDirectory) || !IsSeparator(currentDirectory[2]))
      return Failed(ERROR_PATH_NOT_FOUND);
    WindowsPath base = NormalizeWindowsPath(currentDirectory, {});
    if (base.error) return base;
    result.components = std::move(base.components);
  }
  if (uint32_t error = Append(rest, false, result.components)) return Failed(error);
  return result;
}

}  // namespace machine
