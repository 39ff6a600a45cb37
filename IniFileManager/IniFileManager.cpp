// The ini-file library the framework's settings access binds at run time:
// fifteen C exports over open files known by integer handles. Strings are
// UTF-8. Results: 0 success, 1 the key is absent (the default was given), -1
// a bad handle, argument or failed file operation, -2 the buffer is too small
// (the size needed is stored), -3 a stored value that is not a number, -4 a
// key, value or section name the file cannot carry so that it reads back the
// same (nothing is stored; see IniDocument::Set). Changes stay in memory
// until WriteIniFile (or a close that asks for it), which replaces the file
// atomically through a temporary file of its own.
#include <windows.h>
#include <corecrt_io.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

#include "IniDocument.h"
#include "ObjectBase/Mutex.h"
#include "Utilities/Storage/StringT.h"

#define INI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using StringW = VN::StringT<WCHAR, char>;

constexpr int kOk = 0, kAbsent = 1, kFailed = -1, kTooSmall = -2, kNotANumber = -3, kNotStorable = -4;

struct OpenFile {
  StringW path;
  ini::IniDocument document;
};

// Never destroyed: a program may still call in during static destruction.
VN::Mutex &FilesLock() {
  static VN::Mutex *lock = new VN::Mutex;
  return *lock;
}
std::map<int, OpenFile> files;
int nextHandle = 1;

StringW Wide(const char *utf8) {
  StringW out;
  out.AssignNarrow(utf8);
  return out;
}

bool ReadWhole(const StringW &path, std::string &text, bool *missing) {
  int fd = -1;
  errno_t error = _wsopen_s(&fd, path.GetChars(), _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD);
  *missing = error == ENOENT;
  if (error) return false;
  char buffer[4096];
  int got;
  while ((got = _read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(got));
  _close(fd);
  return got == 0;
}

// A temporary file beside the file that no other save uses: named by the
// process and a counter, and created only when it did not exist, so two
// writers (processes, or handles of one process) never write into one.
int CreateTemporary(const StringW &path, StringW &temporary) {
  static unsigned counter = 0;
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string suffix = "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + ".tmp";
    temporary = path + Wide(suffix.c_str());
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, temporary.GetChars(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error == 0) return fd;
    if (error != EEXIST) return -1;
  }
  return -1;
}

// Written beside the file, forced to disk, then renamed over it: a reader
// or a crash sees the old file or the new one, never a part.
int SaveAtomically(const OpenFile &file) {
  std::string text = file.document.Serialize();
  StringW temporary;
  const int fd = CreateTemporary(file.path, temporary);
  if (fd < 0) return kFailed;
  bool written = text.size() <= INT_MAX &&
                 _write(fd, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  written = _commit(fd) == 0 && written;
  written = _close(fd) == 0 && written;
  if (written &&
      MoveFileExW(temporary.GetChars(), file.path.GetChars(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return kOk;
  _wunlink(temporary.GetChars());
  return kFailed;
}

int CopyOut(const std::string &text, char *buffer, int size, int *needed) {
  int required = text.size() < INT_MAX ? static_cast<int>(text.size()) + 1 : INT_MAX;
  if (needed) *needed = required;
  if (!buffer || size < required) {
    if (buffer && size > 0) buffer[0] = 0;
    return kTooSmall;
  }
  std::memcpy(buffer, text.c_str(), static_cast<size_t>(required));
  return kOk;
}

// Runs the operation on the open file under the library's lock; kFailed for
// a handle that is not open or a missing string.
template <typename Operation>
int WithFile(int handle, const char *path, Operation operation) {
  VN::CriticalSectionLock guard(FilesLock());
  auto found = files.find(handle);
  if (found == files.end() || !path) return kFailed;
  return operation(found->second);
}

bool ParseInt(const std::string &text, int *value) {
  if (text.empty()) return false;
  size_t at = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (at == text.size()) return false;
  long long number = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    number = number * 10 + (text[at] - '0');
    if (number > 2147483648LL) return false;
  }
  if (text[0] == '-') number = -number;
  if (number > INT_MAX || number < INT_MIN) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

INI_EXPORT int OpenIniFile(const char *path, const char *, const char *, int *handle) {
  if (handle) *handle = 0;
  if (!path || !*path || !handle) return kFailed;
  OpenFile file{Wide(path), {}};
  std::string text;
  bool missing = false;
  if (ReadWhole(file.path, text, &missing))
    file.document = ini::IniDocument::Parse(text);
  else if (!missing)
    return kFailed;
  VN::CriticalSectionLock guard(FilesLock());
  *handle = nextHandle++;
  files.emplace(*handle, std::move(file));
  return kOk;
}

INI_EXPORT int WriteIniFile(int handle) { return WithFile(handle, "", SaveAtomically); }

// A non-zero flag writes the file first; a failed write keeps it open, so
// nothing is lost.
INI_EXPORT int CloseIniFile(int handle, int writeFirst) {
  VN::CriticalSectionLock guard(FilesLock());
  auto found = files.find(handle);
  if (found == files.end()) return kFailed;
  if (writeFirst && SaveAtomically(found->second) != kOk) return kFailed;
  files.erase(found);
  return kOk;
}

INI_EXPORT bool DoesNodeExist(int handle, const char *path) {
  return WithFile(handle, path, [&](OpenFile &file) { return file.document.NodeExists(path) ? 1 : 0; }) == 1;
}

INI_EXPORT int GetIniValueInt(int handle, const char *key, int defaultValue, int *value) {
  if (value) *value = defaultValue;
  if (!value) return kFailed;
  return WithFile(handle, key, [&](OpenFile &file) {
    auto text = file.document.Get(key);
    if (!text) return kAbsent;
    int parsed = 0;
    if (!ParseInt(*text, &parsed)) return kNotANumber;
    *value = parsed;
    return kOk;
  });
}

INI_EXPORT int SetIniValueInt(int handle, const char *key, int value) {
  return WithFile(handle, key,
                  [&](OpenFile &file) { return file.document.Set(key, std::to_string(value)) ? kOk : kNotStorable; });
}

INI_EXPORT int GetIniValueStr(int handle, const char *key, const char *defaultValue, char *buffer, int size,
                              int *needed) {
  return WithFile(handle, key, [&](OpenFile &file) {
    auto text = file.document.Get(key);
    int copied = CopyOut(text ? *text : std::string(defaultValue ? defaultValue : ""), buffer, size, needed);
    return copied != kOk ? copied : text ? kOk : kAbsent;
  });
}

INI_EXPORT int SetIniValueStr(int handle, const char *key, const char *value) {
  if (!value) return kFailed;
  return WithFile(handle, key, [&](OpenFile &file) { return file.document.Set(key, value) ? kOk : kNotStorable; });
}

INI_EXPORT int GetKeyCount(int handle, const char *path, int *count) {
  if (count) *count = 0;
  if (!count) return kFailed;
  return WithFile(handle, path, [&](OpenFile &file) {
    *count = static_cast<int>(file.document.Keys(path).size());
    return kOk;
  });
}

INI_EXPORT int GetKeyNameAt(int handle, const char *path, int index, char *buffer, int size, int *needed) {
  return WithFile(handle, path, [&](OpenFile &file) {
    auto keys = file.document.Keys(path);
    if (index < 0 || static_cast<size_t>(index) >= keys.size()) return kFailed;
    return CopyOut(keys[static_cast<size_t>(index)], buffer, size, needed);
  });
}

INI_EXPORT int GetArrayCount(int handle, const char *path, int *count) {
  if (count) *count = 0;
  if (!count) return kFailed;
  return WithFile(handle, path, [&](OpenFile &file) {
    *count = file.document.ArrayCount(path);
    return kOk;
  });
}

INI_EXPORT int SetArrayCount(int handle, const char *path, int count) {
  if (count < 0) return kFailed;
  return WithFile(handle, path,
                  [&](OpenFile &file) { return file.document.SetArrayCount(path, count) ? kOk : kNotStorable; });
}

INI_EXPORT int GetArrayItemAt(int handle, const char *path, int index, char *buffer, int size, int *needed) {
  return WithFile(handle, path, [&](OpenFile &file) {
    auto text = index >= 0 ? file.document.Get(ini::IniDocument::ItemPath(path, index)) : std::nullopt;
    return text ? CopyOut(*text, buffer, size, needed) : kFailed;
  });
}

// An index one past the end appends an item.
INI_EXPORT int SetArrayItemAt(int handle, const char *path, int index, const char *value) {
  if (!value) return kFailed;
  return WithFile(handle, path, [&](OpenFile &file) {
    if (index < 0 || index > file.document.ArrayCount(path)) return kFailed;
    return file.document.Set(ini::IniDocument::ItemPath(path, index), value) ? kOk : kNotStorable;
  });
}

INI_EXPORT int RemoveArrayItemAt(int handle, const char *path, int index) {
  return WithFile(handle, path,
                  [&](OpenFile &file) { return file.document.RemoveArrayItem(path, index) ? kOk : kFailed; });
}
