// The in-process host's registry: a private tree in memory, without
// persistence, behind the kernel's registry seam.
#pragma once

#include <mutex>

#include <kernel/RegistryAccess.h>

#include "RegistryTree.h"

namespace Kernel {

class TreeRegistry final : public RegistryAccess {
 public:
  bool KeyExists(const RegistryPath &path) override;
  NTSTATUS CreateKey(const RegistryPath &path, bool &created) override;
  NTSTATUS QueryValue(const RegistryPath &path, const std::u16string &name, ULONG &type,
                      std::vector<UCHAR> &data) override;
  NTSTATUS SetValue(const RegistryPath &path, const std::u16string &name, ULONG type,
                    const std::vector<UCHAR> &data) override;
  NTSTATUS EnumerateKey(const RegistryPath &path, ULONG index, std::u16string &name) override;

 private:
  std::mutex lock_;
  machine::RegistryTree tree_;
};

}  // namespace Kernel
