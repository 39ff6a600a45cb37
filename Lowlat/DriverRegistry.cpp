// The driver's registry readers. The texts read once per module (the client
// library's and the panel's paths, the driver name) are cached under one
// lock: hosts may create and query objects from several threads.
#include <windows.h>

#include <cstring>
#include <mutex>

#include "SystemServices/IdBytesHex.h"
#include "SystemServices/RegistryLayout.h"
#include "VantorASIO.h"

namespace {

using namespace VN::RegistryLayout;

// The registry's 8-bit text buffers: a value that fills the whole buffer is
// not used (it may have been cut).
constexpr DWORD kTextBuffer = MAX_PATH;

struct TextCaches {
  std::mutex lock;
  std::string parmlinkPath;
  std::string controlPanelPath;
  std::string driverName;
};

TextCaches &Caches() {
  static TextCaches caches;
  return caches;
}

std::string Narrow(const VN::StringW &text) { return text.ToNarrow().GetChars(); }

HKEY OpenKey(const std::string &path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

bool ReadText(HKEY key, const char *name, std::string &out) {
  char text[kTextBuffer] = {};
  DWORD type = 0;
  DWORD size = kTextBuffer;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ || size >= kTextBuffer)
    return false;
  out.assign(text, strnlen(text, size));
  return true;
}

// SoftwarePath + "\" + the named value, or the empty text; a result longer
// than a path buffer holds would name another file and is not used.
std::string ReadPackagePath(REGSAM view, const char *value) {
  HKEY key = OpenKey(Narrow(VN::StringW(kDriverKeyPath)), view);
  if (!key) return {};
  std::string folder, file;
  const bool read = ReadText(key, Narrow(VN::StringW(kSoftwarePathValue)).c_str(), folder) && ReadText(key, value, file);
  RegCloseKey(key);
  std::string path = folder + "\\" + file;
  return read && path.size() < kTextBuffer ? path : std::string();
}

template <class Read>
std::string Cached(std::string &cache, const Read &read) {
  std::lock_guard<std::mutex> guard(Caches().lock);
  if (cache.empty()) cache = read();
  return cache;
}

}  // namespace

std::string VantorASIO::GetParmlinkPath() {
  return Cached(Caches().parmlinkPath, [] { return ReadPackagePath(0, Narrow(VN::StringW(kParmlinkLibValue)).c_str()); });
}

std::string VantorASIO::GetControlPanelPath() {
  return Cached(Caches().controlPanelPath, [] { return ReadPackagePath(KEY_WOW64_32KEY, Narrow(VN::StringW(kControlPanelAppValue)).c_str()); });
}

std::string VantorASIO::ReadDriverName() {
  return Cached(Caches().driverName, [] {
    HKEY key = OpenKey(Narrow(VN::StringW(kDriverKeyPath)), KEY_WOW64_32KEY);
    if (!key) return std::string();
    std::string name;
    const bool read = ReadText(key, Narrow(VN::StringW(kDriverNameValue)).c_str(), name);
    RegCloseKey(key);
    return read ? (name + " ASIO").substr(0, kDriverNameSize - 1) : std::string();
  });
}

HKEY VantorASIO::OpenDeviceInstanceKey(const BYTE (&id)[32]) {
  const std::span<const BYTE, 2 * kIdBytes> bytes(id);
  const VN::StringW path = VN::StringW(kDriverKeyPath) + VN::StringW(u"\\") + FormatIdBytesHex(bytes.first<kIdBytes>()) +
                           VN::StringW(u"\\") + VN::StringW(kInstancesKey) + VN::StringW(u"\\") +
                           FormatIdBytesHex(bytes.last<kIdBytes>());
  return OpenKey(Narrow(path), KEY_WOW64_32KEY);
}

int VantorASIO::ReadDeviceLastPath(const BYTE (&id)[32], char *out, DWORD size) {
  HKEY key = OpenDeviceInstanceKey(id);
  if (!key) return -1;
  std::string path;
  const bool read = ReadText(key, Narrow(VN::StringW(kLastPathValue)).c_str(), path) && path.size() < size;
  RegCloseKey(key);
  if (!read) return -1;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}
