// A settings store for in-process tests: ini files are handles the test
// opens by name, each a map of keys to integers and texts; writes are kept
// and can be read back. Paths, arrays and node queries are not modelled.
#pragma once

#include <map>
#include <string>

#include "Utilities/Settings/IIniFileManager.h"

namespace VN::Testing {

// Get, set, write and close accept only handles present in files, which OpenIniFile adds; any
// other handle gives E_INVALIDARG.
class ScriptedSettings : public IIniFileManager {
 public:
  struct File {
    std::map<std::u16string, LONG> integers;
    std::map<std::u16string, std::u16string> texts;
  };
  // By handle (1, 2, ...).
  std::map<LONG, File> files;
  // Maps a path to its handle. A path keeps the handle from its first open, so reopening it finds
  // its earlier values.
  std::map<std::u16string, LONG> handlesByPath;

  LONG Load(const Text &) override { return S_OK; }
  LONG Unload() override { return S_OK; }
  LONG OpenIniFile(const Text &path, const Text &, const Text &, LONG &handle) override {
    const std::u16string key = Key(path);
    auto found = handlesByPath.find(key);
    // A new path takes one more than the number of files, so the first path opened gets 1 and the
    // second gets 2.
    if (found == handlesByPath.end()) found = handlesByPath.emplace(key, static_cast<LONG>(files.size()) + 1).first;
    handle = found->second;
    // Creates the path's empty file on first open and leaves an existing one untouched.
    files[handle];
    return S_OK;
  }
  LONG WriteIniFile(LONG handle) override { return files.count(handle) ? S_OK : E_INVALIDARG; }
  bool DoesNodeExist(LONG, const Text &) override { return false; }
  // Closing removes nothing; the values stay readable through the same handle.
  LONG CloseIniFile(LONG handle, LONG) override { return files.count(handle) ? S_OK : E_INVALIDARG; }
  LONG GetIniValueInt(LONG handle, const Text &key, LONG defaultValue, LONG &value) override {
    // The default is written before the handle is checked, so a failed read still leaves value at
    // the default.
    value = defaultValue;
    auto file = files.find(handle);
    if (file == files.end()) return E_INVALIDARG;
    if (auto found = file->second.integers.find(Key(key)); found != file->second.integers.end()) value = found->second;
    return S_OK;
  }
  LONG SetIniValueInt(LONG handle, const Text &key, LONG value) override {
    // Checked first because files[handle] alone would create a file for an unknown handle.
    if (!files.count(handle)) return E_INVALIDARG;
    files[handle].integers[Key(key)] = value;
    return S_OK;
  }
  LONG GetIniValueStr(LONG handle, const Text &key, const Text &defaultValue, Text &value) override {
    value = defaultValue;
    auto file = files.find(handle);
    if (file == files.end()) return E_INVALIDARG;
    if (auto found = file->second.texts.find(Key(key)); found != file->second.texts.end())
      value = Text(found->second.c_str());
    return S_OK;
  }
  LONG SetIniValueStr(LONG handle, const Text &key, const Text &value) override {
    if (!files.count(handle)) return E_INVALIDARG;
    files[handle].texts[Key(key)] = Key(value);
    return S_OK;
  }
  // The comma operator sets count to 0 and then returns E_NOTIMPL.
  LONG GetKeyCount(LONG, const Text &, LONG &count) override { return count = 0, E_NOTIMPL; }
  LONG GetKeyNameAt(LONG, const Text &, LONG, Text &) override { return E_NOTIMPL; }
  LONG GetArrayCount(LONG, const Text &, LONG &count) override { return count = 0, E_NOTIMPL; }
  LONG SetArrayCount(LONG, const Text &, LONG) override { return E_NOTIMPL; }
  LONG GetArrayItemAt(LONG, const Text &, LONG, Text &) override { return E_NOTIMPL; }
  LONG SetArrayItemAt(LONG, const Text &, LONG, const Text &) override { return E_NOTIMPL; }
  LONG RemoveArrayItemAt(LONG, const Text &, LONG) override { return E_NOTIMPL; }

 private:
  // Copies GetLength code units, so keys and stored texts compare exactly, case included.
  static std::u16string Key(const Text &text) { return std::u16string(text.GetChars(), text.GetLength()); }
};

}  // namespace VN::Testing
