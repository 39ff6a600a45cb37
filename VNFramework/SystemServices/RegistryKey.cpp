/*
 * Wraps one registry path under a root index as a counted object whose handle may be open or
 * closed. Every value and subkey operation runs inside a Scope, which takes the key's mutex and
 * opens the key for the call when it was closed. Subkey objects are built from the path, not from
 * the handle, and keep the root and view flag. Reads decode REG_SZ as text and other data as a
 * VariantBlock. Writes store text as REG_SZ and anything else as a REG_BINARY block.
 */
#include "SystemServices/RegistryKey.h"

#include "Utilities/Storage/VariantBlock.h"

#include <atomic>
#include <vector>

namespace VN {

namespace {

// The registry's own limits with the terminator: 255 characters for a key
// name, 16,383 for a value name.
constexpr DWORD kKeyNameBufferChars = 256;
constexpr DWORD kValueNameBufferChars = 16384;

// Signatures for the exports looked up by name with GetProcAddress.
typedef BOOL(WINAPI *IsWow64ProcessFunction)(HANDLE, PBOOL);
typedef LSTATUS(WINAPI *RegDeleteKeyExFunction)(HKEY, LPCWSTR, REGSAM, DWORD);

// A value copied as it is, type and bytes: text with a NUL inside, a
// multi-string, an empty binary or a REG_DWORD arrive unchanged.
bool CopyRawValue(HKEY source, HKEY destination, const StringW &name) {
  // The first query learns only the size. The buffer is one byte larger, so a zero-size value
  // still has a real pointer to pass.
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(source, name.GetChars(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  std::vector<BYTE> data(size + 1);
  // The type and byte count from the second query are written back as they are.
  return RegQueryValueExW(source, name.GetChars(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS &&
         RegSetValueExW(destination, name.GetChars(), 0, type, data.data(), size) == ERROR_SUCCESS;
}

}  // namespace

// The frame of every value and subkey operation: the key's mutex, and an
// open for the call when the key was closed, closed again at the end.
class LRegistryKey::Scope {
 public:
  // The mutex is taken before IsOpen is read, so the open state cannot change between the check
  // and the open. A nested call on the same key finds it open and leaves the handle to the outer
  // Scope.
  Scope(LRegistryKey &key, bool writable) : m_key(key), m_lock(key.m_mutex), m_wasOpen(key.IsOpen()) {
    if (m_wasOpen) return;
    // A writable scope creates a missing key. A read-only scope only opens it, so an absent key
    // stays closed, and the callers' IsOpen checks catch that.
    if (writable)
      key.CreateKey();
    else
      key.Open(true);
  }
  ~Scope() {
    // Only a handle this scope opened is closed; a key that was open before the call stays open.
    if (!m_wasOpen && m_key.IsOpen()) m_key.Close();
  }
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;

 private:
  LRegistryKey &m_key;
  CriticalSectionLock m_lock;
  bool m_wasOpen;
};

RCPtr<LRegistryKey> LRegistryKey::New(int root, const StringW &path, bool alternateView) {
  return RCPtr<LRegistryKey>(new LRegistryKey(root, path, alternateView));
}

// INVALID_HANDLE_VALUE marks a closed key; nothing is opened until a call needs it.
LRegistryKey::LRegistryKey(int root, const StringW &path, bool alternateView)
    : m_handle(INVALID_HANDLE_VALUE), m_root(root), m_path(path), m_alternateView(alternateView ? 1 : 0) {}

LRegistryKey::~LRegistryKey() {
  if (IsOpen()) RegCloseKey(m_handle);
}

// Indexes 0 to 3 pick classes root, current user, local machine and users. Any other index gives
// INVALID_HANDLE_VALUE, which CreateKey and Open turn into ERROR_INVALID_HANDLE.
HKEY LRegistryKey::RootToHKEY(int root) {
  static const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  return root >= 0 && root < 4 ? kRoots[root] : INVALID_HANDLE_VALUE;
}

// A process's bitness does not change: the first answer is kept, so that
// the view flag of each open costs no further daemon request.
bool LRegistryKey::IsWow64() {
  static std::atomic<int> known{-1};
  if (int cached = known.load(std::memory_order_relaxed); cached >= 0) return cached != 0;
  HMODULE kernel = GetModuleHandleW(u"kernel32");
  auto isWow64Process =
      kernel ? reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel, "IsWow64Process")) : nullptr;
  BOOL wow64 = FALSE;
  // A missing export or a failed call returns false without caching it, so the next call asks
  // again.
  if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow64)) return false;
  known.store(wow64 ? 1 : 0, std::memory_order_relaxed);
  return wow64 != FALSE;
}

// The alternate view is the one that is not the process's own.
REGSAM LRegistryKey::Access(REGSAM base) const {
  // For example, a process under WOW64 adds KEY_WOW64_64KEY, and a process not under WOW64 adds
  // KEY_WOW64_32KEY.
  if (!m_alternateView) return base;
  return base | (IsWow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
}

LONG LRegistryKey::CreateKey() {
  HKEY root = RootToHKEY(m_root);
  LONG result = root == INVALID_HANDLE_VALUE
                    ? ERROR_INVALID_HANDLE
                    : RegCreateKeyExW(root, m_path.GetChars(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      Access(KEY_READ | KEY_WRITE), nullptr, &m_handle, nullptr);
  // Resetting the handle keeps IsOpen false after a failure, whatever RegCreateKeyExW left in it.
  if (result != ERROR_SUCCESS) m_handle = INVALID_HANDLE_VALUE;
  return result;
}

int LRegistryKey::Open(bool readOnly) {
  // Returns 1 when the key is already open, so an open key keeps the access it was opened with;
  // otherwise 0 on success and E_FAIL on failure.
  if (IsOpen()) return 1;
  LONG result;
  if (readOnly) {
    HKEY root = RootToHKEY(m_root);
    result = root == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE
                                          : RegOpenKeyExW(root, m_path.GetChars(), 0, Access(KEY_READ), &m_handle);
    if (result != ERROR_SUCCESS) m_handle = INVALID_HANDLE_VALUE;
  } else {
    // Opening for writing creates a missing key.
    result = CreateKey();
  }
  return result == ERROR_SUCCESS ? 0 : E_FAIL;
}

int LRegistryKey::Close() {
  // Returns 1 for a key already closed. The handle is marked closed even when RegCloseKey fails.
  if (!IsOpen()) return 1;
  LONG result = RegCloseKey(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  return result == ERROR_SUCCESS ? 0 : E_FAIL;
}

StringW LRegistryKey::GetName() const {
  // For example, path A\B\C gives C, and a path without a backslash is its own name.
  int slash = m_path.ReverseFind(u'\\');
  return slash < 0 ? m_path : m_path.MidToEnd(slash + 1);
}

// A value that is neither text nor a whole VariantBlock leaves `out` as it
// was and still counts as read: callers keep their default for it.
HRESULT LRegistryKey::QueryValue(const StringW &name, VariantEx &out) {
  bool decoded = false;
  return ReadValue(name, out, decoded);
}

// The first query learns the type and size. The second reads into the buffer, and `read` takes the
// byte count actually returned, which the block decode uses.
HRESULT LRegistryKey::ReadValue(const StringW &name, VariantEx &out, bool &decoded) {
  decoded = false;
  Scope scope(*this, false);
  if (!IsOpen()) return E_FAIL;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(m_handle, name.GetChars(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return E_FAIL;
  // Zero-filled with a spare terminator, so text without one still ends.
  std::vector<BYTE> data(size + sizeof(WCHAR), 0);
  DWORD read = size;
  if (RegQueryValueExW(m_handle, name.GetChars(), nullptr, &type, data.data(), &read) != ERROR_SUCCESS) return E_FAIL;
  // REG_SZ is decoded as text up to its first NUL; every other type goes to Variant::ReadBlock.
  if (type == REG_SZ) {
    out.SetFromWide(reinterpret_cast<const WCHAR *>(data.data()));
    decoded = true;
  } else {
    decoded = Variant::ReadBlock(out, data.data(), read) == 0;
  }
  return 0;
}

HRESULT LRegistryKey::SetValue(const StringW &name, const Variant &value) {
  Scope scope(*this, true);
  if (!IsOpen()) return E_FAIL;
  // The byte count includes the terminator: text of 5 characters writes (5 + 1) * 2 = 12 bytes.
  if (value.GetType() == VariantBlock::kString) {
    StringW text(value.GetString());
    LONG result = RegSetValueExW(m_handle, name.GetChars(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.GetChars()),
                                 static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR)));
    return result == ERROR_SUCCESS ? 0 : E_FAIL;
  }
  RCPtr<LIBuffer> block;
  HRESULT written = value.WriteBlockToBuffer(block, 0);
  // A negative result from WriteBlockToBuffer is passed on unchanged.
  if (written < 0) return written;
  DWORD size = static_cast<DWORD>(block->GetSize());
  LONG result =
      RegSetValueExW(m_handle, name.GetChars(), 0, REG_BINARY, static_cast<const BYTE *>(block->GetData()), size);
  // Success returns the number of bytes written rather than 0, so any non-negative value means
  // success.
  return result == ERROR_SUCCESS ? static_cast<HRESULT>(size) : E_FAIL;
}

HRESULT LRegistryKey::DeleteValue(const StringW &name) {
  Scope scope(*this, true);
  if (!IsOpen()) return E_FAIL;
  return RegDeleteValueW(m_handle, name.GetChars()) == ERROR_SUCCESS ? 0 : E_FAIL;
}

// Deletes depth first, each grandchild's subtree before the child, because RegDeleteKeyW removes
// only a key that has no subkeys.
HRESULT LRegistryKey::DeleteSubKey(const StringW &name) {
  Scope scope(*this, true);
  if (!IsOpen()) return E_FAIL;
  // CreateSubKey only builds an object for the path. The child's listing opens it read-only, and a
  // missing child leaves the list empty.
  RCPtr<LRegistryKey> child = CreateSubKey(name);
  StringArrayW grandchildren;
  if (child) child->GetSubKeyNames(grandchildren);
  for (LONG i = 0; i < grandchildren.GetCount(); ++i)
    if (child->DeleteSubKey(*grandchildren.GetAt(i)) != 0) return E_FAIL;
  // Under WOW64 the view flag must reach the delete, and only RegDeleteKeyExW takes one. It is
  // looked up at run time, and a missing export gives ERROR_PROC_NOT_FOUND, hence E_FAIL.
  if (!IsWow64()) return RegDeleteKeyW(m_handle, name.GetChars()) == ERROR_SUCCESS ? 0 : E_FAIL;
  HMODULE advapi = LoadLibraryW(u"AdvAPI32.dll");
  auto deleteKeyEx =
      advapi ? reinterpret_cast<RegDeleteKeyExFunction>(GetProcAddress(advapi, "RegDeleteKeyExW")) : nullptr;
  LONG result = deleteKeyEx ? deleteKeyEx(m_handle, name.GetChars(), Access(KEY_ALL_ACCESS), 0) : ERROR_PROC_NOT_FOUND;
  if (advapi) FreeLibrary(advapi);
  return result == ERROR_SUCCESS ? 0 : E_FAIL;
}

RCPtr<LRegistryKey> LRegistryKey::SubKeyObject(const StringW &name) const {
  // Only the path is built, nothing is opened: path A with name B gives A\B, and an empty path
  // gives just B.
  StringW path = m_path;
  if (!path.IsEmpty()) path.AppendChar(u'\\');
  path.Append(name);
  return New(m_root, path, m_alternateView != 0);
}

RCPtr<LRegistryKey> LRegistryKey::OpenSubKey(const StringW &name) {
  Scope scope(*this, false);
  StringArrayW names;
  if (!IsOpen() || GetSubKeyNames(names) != 0) return RCPtr<LRegistryKey>();
  for (LONG i = 0; i < names.GetCount(); ++i) {
    const StringW &candidate = *names.GetAt(i);
    // A shared buffer or equal characters counts as a match. The new object takes the name as
    // listed, not as passed.
    if (candidate.GetBuffer().Get() == name.GetBuffer().Get() || candidate.EqualsChars(name.GetChars()))
      return SubKeyObject(candidate);
  }
  return RCPtr<LRegistryKey>();
}

RCPtr<LRegistryKey> LRegistryKey::CreateSubKey(const StringW &name) {
  Scope scope(*this, true);
  // The writable Scope creates this key when missing. The subkey itself is created only when its
  // object's first writable call opens it.
  return IsOpen() ? SubKeyObject(name) : RCPtr<LRegistryKey>();
}

// The count comes from RegQueryInfoKeyW; its failure fails the listing, so
// that no unknown count sizes the names.
HRESULT LRegistryKey::Names(StringArrayW &out, bool values) {
  Scope scope(*this, false);
  if (!IsOpen()) return E_FAIL;
  DWORD count = 0;
  LONG info = values ? RegQueryInfoKeyW(m_handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                                        nullptr, nullptr, nullptr)
                     : RegQueryInfoKeyW(m_handle, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  // SetCount sizes the list before the loop, so each index is filled in place.
  if (info != ERROR_SUCCESS || out.SetCount(static_cast<LONG>(count)) < 0) return E_FAIL;
  std::vector<WCHAR> name(values ? kValueNameBufferChars : kKeyNameBufferChars);
  for (DWORD i = 0; i < count; ++i) {
    // The length is reset on every pass because each enumeration call overwrites it with the
    // name's length, terminator excluded.
    DWORD chars = static_cast<DWORD>(name.size());
    LONG result = values ? RegEnumValueW(m_handle, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr)
                         : RegEnumKeyExW(m_handle, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    // Any enumeration error, ERROR_NO_MORE_ITEMS included, fails the whole listing.
    if (result != ERROR_SUCCESS) return E_FAIL;
    out.GetAt(static_cast<LONG>(i))->AssignChars(name.data(), static_cast<int>(chars));
  }
  return 0;
}

HRESULT LRegistryKey::GetSubKeyNames(StringArrayW &out) { return Names(out, false); }

HRESULT LRegistryKey::GetValueNames(StringArrayW &out) { return Names(out, true); }

HRESULT LRegistryKey::SubKeys(KeyArray &out, bool writable) {
  // The outer Scope keeps the key open across the listing and, when writable, creates it first.
  Scope scope(*this, writable);
  StringArrayW names;
  HRESULT result = GetSubKeyNames(names);
  if (result != 0) return result;
  out.SetCount(names.GetCount());
  // Each entry is a new, closed key object with this key's root and view flag.
  for (LONG i = 0; i < names.GetCount(); ++i) *out.GetAt(i) = SubKeyObject(*names.GetAt(i));
  return result;
}

HRESULT LRegistryKey::GetSubKeys(KeyArray &out) { return SubKeys(out, false); }

HRESULT LRegistryKey::GetSubKeysWritable(KeyArray &out) { return SubKeys(out, true); }

HRESULT LRegistryKey::CopyTree(const RCPtr<LRegistryKey> &source, const RCPtr<LRegistryKey> &destination) {
  // Subkeys are copied before their parent's values. A failure is remembered and the copy goes on,
  // so everything readable is copied and E_FAIL reports any miss.
  if (!source || !destination) return E_FAIL;
  Scope from(*source, false);
  Scope to(*destination, true);
  if (!source->IsOpen() || !destination->IsOpen()) return E_FAIL;
  bool failed = false;
  StringArrayW names;
  if (source->GetSubKeyNames(names) != 0) {
    failed = true;
  } else {
    for (LONG i = 0; i < names.GetCount(); ++i)
      failed |= CopyTree(source->OpenSubKey(*names.GetAt(i)), destination->CreateSubKey(*names.GetAt(i))) != 0;
  }
  // The names list is reused; Names resizes it to the value count before filling it.
  if (source->GetValueNames(names) != 0) {
    failed = true;
  } else {
    for (LONG i = 0; i < names.GetCount(); ++i)
      failed |= !CopyRawValue(source->m_handle, destination->m_handle, *names.GetAt(i));
  }
  return failed ? E_FAIL : 0;
}

HRESULT LRegistryKey::CopyTo(const RCPtr<LRegistryKey> &destination) {
  return CopyTree(RCPtr<LRegistryKey>(this), destination);
}

// The destination is a new key object, and CopyTree's writable Scope creates its key.
HRESULT LRegistryKey::CopyTo(int root, const StringW &path, bool alternateView) {
  return CopyTo(New(root, path, alternateView));
}

HRESULT LRegistryKey::WatchChanges(const RCPtr<LEvent> &event, bool watchSubtree) {
  if (!event) return E_INVALIDARG;
  // No Scope opens the key here, so it must already be open, since the notification is tied to its
  // handle.
  if (!IsOpen()) return E_FAIL;
  constexpr DWORD kFilter =
      REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
  // The final TRUE makes the call return at once and set the event on the first matching change.
  // Each notification fires once, so watching again needs another call.
  LONG result = RegNotifyChangeKeyValue(m_handle, watchSubtree, kFilter, event->GetHandle(), TRUE);
  return result == ERROR_SUCCESS ? 0 : E_FAIL;
}

}  // namespace VN
