// The binding of IniFileManager.dll: the module and its fifteen entry points,
// each operation converting wide strings to UTF-8 and calling the export.
// Without the library (or the export) every operation fails and gives the
// caller's default.
#pragma once

#include <windows.h>

#include "Utilities/Settings/IIniFileManager.h"

// Not copyable: a copy would share m_module, and both destructors would unload it.
class CIniFileManagerProxy : public VN::IIniFileManager {
 public:
  CIniFileManagerProxy() = default;
  virtual ~CIniFileManagerProxy();
  CIniFileManagerProxy(const CIniFileManagerProxy &) = delete;
  CIniFileManagerProxy &operator=(const CIniFileManagerProxy &) = delete;

  LONG Load(const Text &folder) override;
  LONG Unload() override;
  LONG OpenIniFile(const Text &path, const Text &second, const Text &third, LONG &handle) override;
  LONG WriteIniFile(LONG handle) override;
  bool DoesNodeExist(LONG handle, const Text &path) override;
  LONG CloseIniFile(LONG handle, LONG flags) override;
  LONG GetIniValueInt(LONG handle, const Text &key, LONG defaultValue, LONG &value) override;
  LONG SetIniValueInt(LONG handle, const Text &key, LONG value) override;
  LONG GetIniValueStr(LONG handle, const Text &key, const Text &defaultValue, Text &value) override;
  LONG SetIniValueStr(LONG handle, const Text &key, const Text &value) override;
  LONG GetKeyCount(LONG handle, const Text &path, LONG &count) override;
  LONG GetKeyNameAt(LONG handle, const Text &path, LONG index, Text &name) override;
  LONG GetArrayCount(LONG handle, const Text &path, LONG &count) override;
  LONG SetArrayCount(LONG handle, const Text &path, LONG count) override;
  LONG GetArrayItemAt(LONG handle, const Text &path, LONG index, Text &value) override;
  LONG SetArrayItemAt(LONG handle, const Text &path, LONG index, const Text &value) override;
  LONG RemoveArrayItemAt(LONG handle, const Text &path, LONG index) override;

  // Indexes m_entries and must follow the order of kExportNames; kEntryCount sizes the array.
  enum Entry {
    kOpenIniFile,
    kWriteIniFile,
    kCloseIniFile,
    kDoesNodeExist,
    kGetIniValueInt,
    kSetIniValueInt,
    kGetIniValueStr,
    kSetIniValueStr,
    kGetKeyCount,
    kGetKeyNameAt,
    kGetArrayCount,
    kSetArrayCount,
    kGetArrayItemAt,
    kSetArrayItemAt,
    kRemoveArrayItemAt,
    kEntryCount
  };

 private:
  // Casts the stored address to the export's type. A null entry gives a null function pointer,
  // which every caller tests before calling.
  template <typename Function>
  Function Bound(Entry entry) const {
    return reinterpret_cast<Function>(m_entries[entry]);
  }

  HMODULE m_module = nullptr;
  // All null until Load, and reset to null by Unload.
  FARPROC m_entries[kEntryCount] = {};
};
