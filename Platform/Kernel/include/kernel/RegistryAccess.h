// The registry the kernel's Zw registry calls work on. The kernel runtime
// does not own a registry: its host gives it one. The machine daemon's
// implementation reaches the machine's registry (so that a kernel write is
// journalled and seen by programs as theirs are); the in-process host keeps
// a private tree without persistence.
//
// Key paths are physical and split into components, the hive first
// ("Machine" or "User"), as below \Registry: a 32-bit program's
// HKLM\Software\X is {"Machine", "Software", "Wow6432Node", "X"}. Names
// compare without case. Calls come from kernel threads at PASSIVE_LEVEL,
// several at once.
#pragma once

#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

using RegistryPath = std::vector<std::u16string>;

class RegistryAccess {
 public:
  virtual ~RegistryAccess() = default;
  virtual bool KeyExists(const RegistryPath &path) = 0;
  // Creates the key if missing; its parent exists. STATUS_SUCCESS, with
  // `created` saying whether the key is new.
  virtual NTSTATUS CreateKey(const RegistryPath &path, bool &created) = 0;
  // STATUS_OBJECT_NAME_NOT_FOUND when the key or the value is missing.
  virtual NTSTATUS QueryValue(const RegistryPath &path, const std::u16string &name, ULONG &type,
                              std::vector<UCHAR> &data) = 0;
  virtual NTSTATUS SetValue(const RegistryPath &path, const std::u16string &name, ULONG type,
                            const std::vector<UCHAR> &data) = 0;
  // The name of the index-th subkey, subkeys ordered by their upper-cased
  // names. STATUS_NO_MORE_ENTRIES past the last;
  // STATUS_OBJECT_NAME_NOT_FOUND when the key is missing.
  virtual NTSTATUS EnumerateKey(const RegistryPath &path, ULONG index, std::u16string &name) = 0;
};

}  // namespace Kernel
