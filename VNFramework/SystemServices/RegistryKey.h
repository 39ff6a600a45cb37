// The framework's handle on one registry key: a root, a path under it and a
// choice of view. The key is opened for each call unless its owner opens it
// explicitly; strings are stored as REG_SZ, every other value as REG_BINARY
// holding its VariantBlock.
#pragma once

#include <windows.h>

#include "ObjectBase/Mutex.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "SystemServices/Event.h"
#include "Utilities/Storage/ConstRCPtrArray.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/VariantEx.h"

namespace VN {

// The root codes of LRegistryKey; any other code opens nothing.
struct RegistryRoot {
  enum : int32_t { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2, Users = 3 };
};

class LRegistryKey : public virtual LRefCountedObject {
 public:
  using KeyArray = ConstRCPtrArray<LRegistryKey, 1, 0>;

  // A value's name followed by the value.
  struct NamedValue {
    StringW name;
    VariantEx value;
  };

  static RCPtr<LRegistryKey> New(int root, const StringW &path, bool alternateView);
  LRegistryKey(int root, const StringW &path, bool alternateView);
  ~LRegistryKey() override;

  // 1 when already open, 0 when opened (a writable open creates the key and
  // every missing level), E_FAIL otherwise.
  int Open(bool readOnly);
  int OpenForRead() { return Open(true); }
  int Close();
  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  StringW GetName() const;

  HRESULT QueryValue(const StringW &name, VariantEx &out);
  HRESULT QueryValue(NamedValue &value) { return QueryValue(value.name, value.value); }
  // 0 for a string, the block's size 12 + n for any other value, or a failure.
  HRESULT SetValue(const StringW &name, const Variant &value);
  HRESULT SetValue(const NamedValue &value) { return SetValue(value.name, value.value); }
  HRESULT DeleteValue(const StringW &name);
  // Deletes the subkey with every key below it.
  HRESULT DeleteSubKey(const StringW &name);

  // A key object for an existing subkey of exactly that name (case
  // included); null when there is none.
  RCPtr<LRegistryKey> OpenSubKey(const StringW &name);
  // A key object for the subkey, which comes into being with its first
  // writable open; this key is created when missing.
  RCPtr<LRegistryKey> CreateSubKey(const StringW &name);
  HRESULT GetSubKeyNames(StringArrayW &out);
  HRESULT GetValueNames(StringArrayW &out);
  HRESULT GetSubKeys(KeyArray &out);
  HRESULT GetSubKeysWritable(KeyArray &out);

  // Copies subkeys (depth first) and then values; a failure does not stop
  // the copy, it is reported at the end. Every value is copied as it is,
  // type and bytes (text with a NUL inside, multi-strings, empty and large
  // binaries), and names run to the registry's own limits (255 characters
  // for a key, 16,383 for a value), so a copy is the source byte for byte.
  static HRESULT CopyTree(const RCPtr<LRegistryKey> &source, const RCPtr<LRegistryKey> &destination);
  HRESULT CopyTo(const RCPtr<LRegistryKey> &destination);
  HRESULT CopyTo(int root, const StringW &path, bool alternateView);

  // Arms a one-shot asynchronous change watch on the open key.
  HRESULT WatchChanges(const RCPtr<LEvent> &event, bool watchSubtree);

  static bool IsWow64();
  static HKEY RootToHKEY(int root);

 private:
  class Scope;

  RCPtr<LRegistryKey> SubKeyObject(const StringW &name) const;
  HRESULT SubKeys(KeyArray &out, bool writable);
  HRESULT Names(StringArrayW &out, bool values);
  // Reads a value; `decoded` is false when it is neither text nor a whole
  // VariantBlock, and `out` is then unchanged.
  HRESULT ReadValue(const StringW &name, VariantEx &out, bool &decoded);
  REGSAM Access(REGSAM base) const;
  LONG CreateKey();

  HKEY m_handle;
  int32_t m_root;
  StringW m_path;
  int m_alternateView;
  Mutex m_mutex;
};

}  // namespace VN
