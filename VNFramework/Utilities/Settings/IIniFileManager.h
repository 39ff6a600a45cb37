// Ini settings through the outside ini-file library: the interface the
// framework hands to applications. Results are HRESULT-style; files are
// known by the integer handle OpenIniFile gives (0: none).
#pragma once

#include <windows.h>

#include "Utilities/Storage/StringT.h"

namespace VN {

// The methods return a LONG result and take output references. In the proxy, 0 is success and
// outputs are reset before any export is reached.
class IIniFileManager {
 public:
  using Text = StringT<WCHAR, char>;

  // Load names the folder holding the library. Handles from OpenIniFile are what every per-file
  // call takes, until CloseIniFile.
  virtual LONG Load(const Text &folder) = 0;
  virtual LONG Unload() = 0;
  virtual LONG OpenIniFile(const Text &path, const Text &second, const Text &third, LONG &handle) = 0;
  virtual LONG WriteIniFile(LONG handle) = 0;
  virtual bool DoesNodeExist(LONG handle, const Text &path) = 0;
  virtual LONG CloseIniFile(LONG handle, LONG flags) = 0;
  // The getters take the value to give back when the key can't be read, and report the result
  // separately.
  virtual LONG GetIniValueInt(LONG handle, const Text &key, LONG defaultValue, LONG &value) = 0;
  virtual LONG SetIniValueInt(LONG handle, const Text &key, LONG value) = 0;
  virtual LONG GetIniValueStr(LONG handle, const Text &key, const Text &defaultValue, Text &value) = 0;
  virtual LONG SetIniValueStr(LONG handle, const Text &key, const Text &value) = 0;
  // Counts pair with index-based reads, so a caller fetches the count first and then each index.
  virtual LONG GetKeyCount(LONG handle, const Text &path, LONG &count) = 0;
  virtual LONG GetKeyNameAt(LONG handle, const Text &path, LONG index, Text &name) = 0;
  virtual LONG GetArrayCount(LONG handle, const Text &path, LONG &count) = 0;
  virtual LONG SetArrayCount(LONG handle, const Text &path, LONG count) = 0;
  virtual LONG GetArrayItemAt(LONG handle, const Text &path, LONG index, Text &value) = 0;
  virtual LONG SetArrayItemAt(LONG handle, const Text &path, LONG index, const Text &value) = 0;
  virtual LONG RemoveArrayItemAt(LONG handle, const Text &path, LONG index) = 0;

 protected:
  // With a protected destructor, an owner cannot delete through this interface and must delete the
  // concrete type.
  ~IIniFileManager() = default;
};

}  // namespace VN
