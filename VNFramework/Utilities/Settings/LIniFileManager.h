// The counted ini manager applications hold: every operation goes to its own
// binding of IniFileManager.dll.
#pragma once

#include <memory>

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Settings/IniFileManagerProxy.h"

namespace VN {

// Adds reference counting to the proxy by owning one CIniFileManagerProxy per manager. Each
// manager loads and unloads its own binding, and Load or Unload on one leaves another's entries
// alone. Every method forwards unchanged, so results, defaults and output resets are the proxy's.
class LIniFileManager : public IIniFileManager, public virtual LRefCountedObject {
 public:
  // The proxy is made here and never replaced, so the forwarders never test it for null.
  LIniFileManager() : m_proxy(std::make_unique<CIniFileManagerProxy>()) {}

  // A second Load on the same manager returns 1, as the proxy keeps its first module.
  LONG Load(const Text &folder) override { return m_proxy->Load(folder); }
  LONG Unload() override { return m_proxy->Unload(); }
  LONG OpenIniFile(const Text &path, const Text &second, const Text &third, LONG &handle) override {
    return m_proxy->OpenIniFile(path, second, third, handle);
  }
  LONG WriteIniFile(LONG handle) override { return m_proxy->WriteIniFile(handle); }
  bool DoesNodeExist(LONG handle, const Text &path) override { return m_proxy->DoesNodeExist(handle, path); }
  LONG CloseIniFile(LONG handle, LONG flags) override { return m_proxy->CloseIniFile(handle, flags); }
  LONG GetIniValueInt(LONG handle, const Text &key, LONG defaultValue, LONG &value) override {
    return m_proxy->GetIniValueInt(handle, key, defaultValue, value);
  }
  LONG SetIniValueInt(LONG handle, const Text &key, LONG value) override {
    return m_proxy->SetIniValueInt(handle, key, value);
  }
  LONG GetIniValueStr(LONG handle, const Text &key, const Text &defaultValue, Text &value) override {
    return m_proxy->GetIniValueStr(handle, key, defaultValue, value);
  }
  LONG SetIniValueStr(LONG handle, const Text &key, const Text &value) override {
    return m_proxy->SetIniValueStr(handle, key, value);
  }
  LONG GetKeyCount(LONG handle, const Text &path, LONG &count) override {
    return m_proxy->GetKeyCount(handle, path, count);
  }
  LONG GetKeyNameAt(LONG handle, const Text &path, LONG index, Text &name) override {
    return m_proxy->GetKeyNameAt(handle, path, index, name);
  }
  LONG GetArrayCount(LONG handle, const Text &path, LONG &count) override {
    return m_proxy->GetArrayCount(handle, path, count);
  }
  LONG SetArrayCount(LONG handle, const Text &path, LONG count) override {
    return m_proxy->SetArrayCount(handle, path, count);
  }
  LONG GetArrayItemAt(LONG handle, const Text &path, LONG index, Text &value) override {
    return m_proxy->GetArrayItemAt(handle, path, index, value);
  }
  LONG SetArrayItemAt(LONG handle, const Text &path, LONG index, const Text &value) override {
    return m_proxy->SetArrayItemAt(handle, path, index, value);
  }
  LONG RemoveArrayItemAt(LONG handle, const Text &path, LONG index) override {
    return m_proxy->RemoveArrayItemAt(handle, path, index);
  }

 private:
  // Destroyed with the manager, and the proxy's destructor unloads the library.
  std::unique_ptr<CIniFileManagerProxy> m_proxy;
};

}  // namespace VN
