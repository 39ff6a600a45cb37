// Private profile (".ini") files with Windows' rules: sections and keys are
// found without regard to case, the first match wins, values lose their
// surrounding blanks and one pair of enclosing quotes, a name without a
// folder lives in the Windows folder. Each call reads the file afresh and a
// write rewrites it whole: profiles are small, and another process may have
// changed the file since. UTF-16 files (with their mark) stay UTF-16; others
// are single bytes (a character past 0xFF is written as '?', as a code page
// without it does). Bytes become text as for INF files.
#include <windows.h>

#include <string>
#include <vector>

#include <platform/InfMatch.h>

namespace {

struct ProfileText {
  std::vector<std::u16string> lines;
  bool utf16 = false;
  bool found = false;
};

std::u16string ProfilePath(LPCWSTR fileName) {
  std::u16string name = fileName;
  if (name.find_first_of(u"\\/") != std::u16string::npos) return name;
  WCHAR folder[MAX_PATH + 1] = {};
  UINT length = GetWindowsDirectoryW(folder, MAX_PATH + 1);
  return std::u16string(folder, length) + u"\\" + name;
}

ProfileText ReadProfile(const std::u16string &path) {
  ProfileText text;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  text.found = true;
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  text.utf16 = bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0;
  std::u16string all = win32::InfTextFromBytes(bytes);
  size_t begin = 0;
  while (begin < all.size()) {
    size_t stop = all.find(u'\n', begin);
    if (stop == std::u16string::npos) stop = all.size();
    std::u16string line = all.substr(begin, stop - begin);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    text.lines.push_back(std::move(line));
    begin = stop + 1;
  }
  return text;
}

bool WriteProfile(const std::u16string &path, const ProfileText &text) {
  std::u16string all;
  for (const std::u16string &line : text.lines) all += line + u"\r\n";
  std::string bytes;
  if (text.utf16) {
    bytes = "\xFF\xFE";
    for (char16_t c : all) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
  } else {
    for (char16_t c : all) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::u16string TrimBlanks(const std::u16string &s) {
  size_t first = s.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  return s.substr(first, s.find_last_not_of(u" \t") - first + 1);
}

bool SameProfileName(const std::u16string &a, LPCWSTR b) { return win32::InfNamesEqual(a, b); }

// A line "[name]" opens a section; the name, or nothing for another line.
bool SectionName(const std::u16string &line, std::u16string *name) {
  std::u16string trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed[0] != u'[') return false;
  size_t close = trimmed.find(u']');
  *name = TrimBlanks(trimmed.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  return true;
}

// The key of an entry line (a line without '=' is a key without a value).
std::u16string EntryKey(const std::u16string &line) { return TrimBlanks(line.substr(0, line.find(u'='))); }

std::u16string EntryValue(const std::u16string &line) {
  size_t equals = line.find(u'=');
  if (equals == std::u16string::npos) return {};
  std::u16string value = TrimBlanks(line.substr(equals + 1));
  if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value;
}

// The lines [begin, end) of the first section of that name after its header.
bool FindSection(const ProfileText &text, LPCWSTR section, size_t *begin, size_t *end) {
  std::u16string name;
  for (size_t i = 0; i < text.lines.size(); ++i) {
    if (!SectionName(text.lines[i], &name) || !SameProfileName(name, section)) continue;
    *begin = i + 1;
    *end = *begin;
    while (*end < text.lines.size() && !SectionName(text.lines[*end], &name)) ++*end;
    return true;
  }
  return false;
}

// The line of the key within [begin, end), or end.
size_t FindEntry(const ProfileText &text, size_t begin, size_t end, LPCWSTR key) {
  for (size_t i = begin; i < end; ++i) {
    const std::u16string &line = text.lines[i];
    if (TrimBlanks(line).empty() || line.find(u'=') == std::u16string::npos) continue;
    if (SameProfileName(EntryKey(line), key)) return i;
  }
  return end;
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
  ProfileText text = fileName ? ReadProfile(ProfilePath(fileName)) : ProfileText{};
  if (!text.found) SetLastError(ERROR_FILE_NOT_FOUND);
  std::vector<std::u16string> names;
  std::u16string name;
  if (!section) {
    for (const std::u16string &line : text.lines)
      if (SectionName(line, &name)) names.push_back(name);
    return CopyNameList(names, buffer, size);
  }
  size_t begin = 0, end = 0;
  bool hasSection = FindSection(text, section, &begin, &end);
  if (!key) {
    for (size_t i = begin; hasSection && i < end; ++i)
      if (!TrimBlanks(text.lines[i]).empty()) names.push_back(EntryKey(text.lines[i]));
    return CopyNameList(names, buffer, size);
  }
  if (hasSection) {
    size_t line = FindEntry(text, begin, end, key);
    if (line != end) return CopyProfileString(EntryValue(text.lines[line]), buffer, size);
  }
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
  ProfileText text = ReadProfile(path);
  size_t begin = 0, end = 0;
  bool hasSection = FindSection(text, section, &begin, &end);
  if (!key) {
    if (hasSection) text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(begin - 1),
                                     text.lines.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (!value) {
    size_t line = hasSection ? FindEntry(text, begin, end, key) : end;
    if (line == end) return TRUE;
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(line));
  } else {
    std::u16string entry = std::u16string(key) + u"=" + value;
    if (!hasSection) {
      text.lines.push_back(u"[" + std::u16string(section) + u"]");
      text.lines.push_back(entry);
    } else if (size_t line = FindEntry(text, begin, end, key); line != end) {
      text.lines[line] = entry;
    } else {
      size_t after = end;
      while (after > begin && TrimBlanks(text.lines[after - 1]).empty()) --after;
      text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(after), entry);
    }
  }
  return WriteProfile(path, text);
}

}  // extern "C"
