// Private profile (".ini") files: the calls find a name without a folder in
// the Windows folder, read the file afresh on each call and rewrite it
// whole: profiles are small, and another process may have changed the file
// since. The text's rules are ProfileText's.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <platform/ProfileText.h>

namespace {

std::u16string ProfilePath(LPCWSTR fileName) {
  std::u16string name = fileName;
  if (name.find_first_of(u"\\/") != std::u16string::npos) return name;
  WCHAR folder[MAX_PATH + 1] = {};
  UINT length = GetWindowsDirectoryW(folder, MAX_PATH + 1);
  return std::u16string(folder, length) + u"\\" + name;
}

// The file's text, or nothing when it cannot be opened.
std::optional<win32::ProfileText> ReadProfile(const std::u16string &path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return win32::ParseProfile(bytes);
}

bool WriteProfile(const std::u16string &path, const win32::ProfileText &text) {
  const std::string bytes = win32::SerializeProfile(text);
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// Names each ended by a zero, a second zero last; a list that does not fit
// is cut, still ends with two zeros, and gives size - 2.
DWORD CopyNameList(const std::vector<std::u16string> &names, LPWSTR buffer, DWORD size) {
  std::u16string list;
  for (const std::u16string &name : names) list += name + u'\0';
  if (list.size() + 1 <= size) {
    list.copy(buffer, list.size());
    buffer[list.size()] = 0;
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  list.copy(buffer, size - 2);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

// A string cut to fit with its terminator; the number of characters copied.
DWORD CopyProfileString(const std::u16string &value, LPWSTR buffer, DWORD size) {
  size_t count = value.size() < size ? value.size() : size - 1;
  value.copy(buffer, count);
  buffer[count] = 0;
  return static_cast<DWORD>(count);
}

}  // namespace

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                                      LPCWSTR fileName) {
  if (!buffer || size == 0) return 0;
  std::optional<win32::ProfileText> read = fileName ? ReadProfile(ProfilePath(fileName)) : std::nullopt;
  if (!read) SetLastError(ERROR_FILE_NOT_FOUND);
  const win32::ProfileText text = read ? std::move(*read) : win32::ProfileText{};
  if (!section) return CopyNameList(win32::ProfileSectionNames(text), buffer, size);
  if (!key)
    return CopyNameList(win32::ProfileKeyNames(text, section).value_or(std::vector<std::u16string>{}), buffer, size);
  if (std::optional<std::u16string> value = win32::ProfileValue(text, section, key))
    return CopyProfileString(*value, buffer, size);
  std::u16string fallback = defaultValue ? defaultValue : u"";
  fallback.erase(fallback.find_last_not_of(u' ') + 1);
  return CopyProfileString(fallback, buffer, size);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  WCHAR value[64] = {};
  if (GetPrivateProfileStringW(section, key, u"", value, 64, fileName) == 0) return static_cast<UINT>(defaultValue);
  const WCHAR *p = value;
  bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  UINT number = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) number = number * 10 + static_cast<UINT>(*p - u'0');
  return negative ? 0u - number : number;
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string path = ProfilePath(fileName);
  win32::ProfileText text = ReadProfile(path).value_or(win32::ProfileText{});
  // Removing an entry the file does not hold leaves the file as it is.
  if (key && !value && !win32::ProfileValue(text, section, key)) return TRUE;
  win32::WriteProfileEntry(text, section, key, value);
  return WriteProfile(path, text);
}

}  // extern "C"
