/*
 * Load finds IniFileManager.dll, loads it and looks up each export by name into m_entries. Each
 * operation then fetches its export through Bound, converts wide strings to UTF-8, calls it and
 * widens any text result back. Outputs are set to zero, empty or the caller's default before the
 * export is checked, so an unbound export leaves them defined and returns E_FAIL. Text results go
 * through ReadText, which retries once with the size the library asked for.
 */
#include "Utilities/Settings/IniFileManagerProxy.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

using Text = VN::IIniFileManager::Text;

// The exports' names, in the order of the entries.
constexpr const char *kExportNames[] = {
    "OpenIniFile",    "WriteIniFile",   "CloseIniFile",   "DoesNodeExist",  "GetIniValueInt",
    "SetIniValueInt", "GetIniValueStr", "SetIniValueStr", "GetKeyCount",    "GetKeyNameAt",
    "GetArrayCount",  "SetArrayCount",  "GetArrayItemAt", "SetArrayItemAt", "RemoveArrayItemAt",
};
// Entries are indexed by the Entry enum, so this table must stay in the same order; the assert
// checks only the length.
static_assert(std::size(kExportNames) == CIniFileManagerProxy::kEntryCount);

// The result a string export gives when the buffer is too small, reporting the size it needs
// through its last argument.
constexpr int kBufferTooSmall = -2;
constexpr int kFirstBuffer = 1024;

using OpenFn = int (*)(const char *, const char *, const char *, int *);
using HandleFn = int (*)(int);
using CloseFn = int (*)(int, int);
using NodeFn = bool (*)(int, const char *);
using GetIntFn = int (*)(int, const char *, int, int *);
using SetIntFn = int (*)(int, const char *, int);
using GetStrFn = int (*)(int, const char *, const char *, char *, int, int *);
using SetStrFn = int (*)(int, const char *, const char *);
using CountFn = int (*)(int, const char *, int *);
using SetCountFn = int (*)(int, const char *, int);
using ItemFn = int (*)(int, const char *, int, char *, int, int *);
using SetItemFn = int (*)(int, const char *, int, const char *);
using RemoveFn = int (*)(int, const char *, int);

// Copies into a std::string, so a c_str taken from the temporary stays valid until the end of the
// full call expression.
std::string Utf8(const Text &text) {
  VN::StringT<char, WCHAR> narrow = text.ToNarrow();
  return narrow.GetChars();
}

Text Wide(const char *utf8) {
  Text out;
  out.AssignNarrow(utf8);
  return out;
}

// A string export called with a 1024-byte buffer, and again with the size it
// asked for when that was too small. The second buffer keeps the whole value
// and is terminated inside the size the library reported.
template <typename Call>
LONG ReadText(Call call, Text &out, bool decodeOnFailure) {
  // The buffer is zeroed, so an export that writes nothing still decodes as empty text.
  char first[kFirstBuffer] = {};
  int needed = 0;
  int result = call(first, kFirstBuffer, &needed);
  // Retries only when the size asked for exceeds the first buffer. For example, a value of 3000
  // bytes returns -2 with a larger size, and the second call gets a buffer of exactly that many
  // bytes.
  if (result == kBufferTooSmall && needed > kFirstBuffer) {
    std::vector<char> second(static_cast<size_t>(needed), 0);
    // Reset so that a size left from the first call is never read back.
    needed = 0;
    result = call(second.data(), static_cast<int>(second.size()), &needed);
    // Forcing the last byte to 0 keeps decoding inside the buffer even if the export filled it
    // completely.
    second.back() = 0;
    // The second attempt decodes only on success, whatever decodeOnFailure says; otherwise out
    // keeps what the caller put there.
    if (result == 0) out = Wide(second.data());
    return result;
  }
  first[kFirstBuffer - 1] = 0;
  // With decodeOnFailure, the buffer's text replaces out even on a failing result, so out becomes
  // empty if nothing was written.
  if (result == 0 || decodeOnFailure) out = Wide(first);
  return result;
}

// The count is zeroed first, and the export's int is widened to LONG afterwards.
LONG ReadCount(CountFn get, LONG handle, const Text &path, LONG &count) {
  count = 0;
  if (!get) return E_FAIL;
  int read = 0;
  LONG result = get(handle, Utf8(path).c_str(), &read);
  count = read;
  return result;
}

// Key names and array items are decoded only when the export succeeded.
LONG ReadItem(ItemFn get, LONG handle, const Text &path, LONG index, Text &out) {
  // Cleared first, so any failure leaves empty text.
  out.Empty();
  if (!get) return E_FAIL;
  // Kept in a local because the lambda holds it by reference across both possible calls.
  std::string path8 = Utf8(path);
  return ReadText(
      [&](char *buffer, int size, int *needed) { return get(handle, path8.c_str(), index, buffer, size, needed); }, out,
      false);
}

}  // namespace

// The library stays loaded only as long as the proxy.
CIniFileManagerProxy::~CIniFileManagerProxy() { Unload(); }

// An empty folder means the program's own folder, named in full: a bare name
// would let a library planted elsewhere on the search be loaded and run.
LONG CIniFileManagerProxy::Load(const Text &folder) {
  // A second Load while bound returns 1 and keeps the first module, even for another folder.
  if (m_module) return 1;
  Text path = folder;
  if (path.IsEmpty()) {
    WCHAR program[MAX_PATH] = {};
    // With a null module this is the executable's path. A length of MAX_PATH means it was
    // truncated, so it is refused.
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    Text full(program);
    // The cut keeps the trailing backslash: C:\App\IniProbe.exe becomes C:\App\.
    int cut = full.ReverseFind(u'\\');
    if (cut < 0) return E_FAIL;
    path = full.Left(cut + 1);
  } else if (path.GetChars()[path.GetLength() - 1] != u'\\') {
    path.AppendChar(u'\\');
  }
  path.Append(Text(u"IniFileManager.dll"));
  // With a full path, LoadLibraryW does not search other folders.
  HMODULE module = LoadLibraryW(path.GetChars());
  if (!module) return E_FAIL;
  // The module is kept even if some exports are missing. Load then returns E_FAIL, but the exports
  // it found stay usable and Unload frees the module.
  m_module = module;
  bool all = true;
  for (int i = 0; i < kEntryCount; ++i) {
    m_entries[i] = GetProcAddress(module, kExportNames[i]);
    // The loop goes on after a miss, so every export found is bound.
    all = all && m_entries[i];
  }
  return all ? 0 : E_FAIL;
}

LONG CIniFileManagerProxy::Unload() {
  // Returns 1 when nothing is loaded, as Load does when already loaded.
  if (!m_module) return 1;
  BOOL freed = FreeLibrary(m_module);
  // The module and entries are cleared even if FreeLibrary fails.
  m_module = nullptr;
  for (FARPROC &entry : m_entries) entry = nullptr;
  return freed ? 0 : E_FAIL;
}

LONG CIniFileManagerProxy::OpenIniFile(const Text &path, const Text &second, const Text &third, LONG &handle) {
  // 0 is the handle meaning none, so a failure never leaves the caller's old value.
  handle = 0;
  auto open = Bound<OpenFn>(kOpenIniFile);
  if (!open) return E_FAIL;
  int opened = 0;
  // Each UTF-8 temporary lives until the call returns.
  LONG result = open(Utf8(path).c_str(), Utf8(second).c_str(), Utf8(third).c_str(), &opened);
  handle = opened;
  return result;
}

LONG CIniFileManagerProxy::WriteIniFile(LONG handle) {
  auto write = Bound<HandleFn>(kWriteIniFile);
  return write ? write(handle) : E_FAIL;
}

bool CIniFileManagerProxy::DoesNodeExist(LONG handle, const Text &path) {
  auto exists = Bound<NodeFn>(kDoesNodeExist);
  // Short-circuits: an unbound export gives false without converting the path.
  return exists && exists(handle, Utf8(path).c_str());
}

LONG CIniFileManagerProxy::CloseIniFile(LONG handle, LONG flags) {
  auto close = Bound<CloseFn>(kCloseIniFile);
  return close ? close(handle, flags) : E_FAIL;
}

LONG CIniFileManagerProxy::GetIniValueInt(LONG handle, const Text &key, LONG defaultValue, LONG &value) {
  value = defaultValue;
  auto get = Bound<GetIntFn>(kGetIniValueInt);
  if (!get) return E_FAIL;
  // Seeded with the default in case the export leaves it untouched.
  int read = defaultValue;
  LONG result = get(handle, Utf8(key).c_str(), defaultValue, &read);
  value = read;
  return result;
}

LONG CIniFileManagerProxy::SetIniValueInt(LONG handle, const Text &key, LONG value) {
  auto set = Bound<SetIntFn>(kSetIniValueInt);
  return set ? set(handle, Utf8(key).c_str(), value) : E_FAIL;
}

LONG CIniFileManagerProxy::GetIniValueStr(LONG handle, const Text &key, const Text &defaultValue, Text &value) {
  value = defaultValue;
  auto get = Bound<GetStrFn>(kGetIniValueStr);
  if (!get) return E_FAIL;
  // Kept alive for both calls ReadText may make.
  std::string key8 = Utf8(key), default8 = Utf8(defaultValue);
  return ReadText([&](char *buffer, int size,
                      int *needed) { return get(handle, key8.c_str(), default8.c_str(), buffer, size, needed); },
                  value, true);
}

LONG CIniFileManagerProxy::SetIniValueStr(LONG handle, const Text &key, const Text &value) {
  auto set = Bound<SetStrFn>(kSetIniValueStr);
  return set ? set(handle, Utf8(key).c_str(), Utf8(value).c_str()) : E_FAIL;
}

LONG CIniFileManagerProxy::GetKeyCount(LONG handle, const Text &path, LONG &count) {
  return ReadCount(Bound<CountFn>(kGetKeyCount), handle, path, count);
}

LONG CIniFileManagerProxy::GetKeyNameAt(LONG handle, const Text &path, LONG index, Text &name) {
  return ReadItem(Bound<ItemFn>(kGetKeyNameAt), handle, path, index, name);
}

LONG CIniFileManagerProxy::GetArrayCount(LONG handle, const Text &path, LONG &count) {
  return ReadCount(Bound<CountFn>(kGetArrayCount), handle, path, count);
}

LONG CIniFileManagerProxy::SetArrayCount(LONG handle, const Text &path, LONG count) {
  auto set = Bound<SetCountFn>(kSetArrayCount);
  return set ? set(handle, Utf8(path).c_str(), count) : E_FAIL;
}

LONG CIniFileManagerProxy::GetArrayItemAt(LONG handle, const Text &path, LONG index, Text &value) {
  return ReadItem(Bound<ItemFn>(kGetArrayItemAt), handle, path, index, value);
}

LONG CIniFileManagerProxy::SetArrayItemAt(LONG handle, const Text &path, LONG index, const Text &value) {
  auto set = Bound<SetItemFn>(kSetArrayItemAt);
  return set ? set(handle, Utf8(path).c_str(), index, Utf8(value).c_str()) : E_FAIL;
}

LONG CIniFileManagerProxy::RemoveArrayItemAt(LONG handle, const Text &path, LONG index) {
  auto remove = Bound<RemoveFn>(kRemoveArrayItemAt);
  return remove ? remove(handle, Utf8(path).c_str(), index) : E_FAIL;
}
