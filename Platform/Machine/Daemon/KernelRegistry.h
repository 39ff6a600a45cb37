// The daemon kernel's registry: the kernel's Zw registry calls reach the
// machine's registry, so that a driver's write is journalled and fires the
// change notifications a program's write fires. Registry has no lock: each
// call runs on the daemon's loop (Daemon::RunOnLoop), whichever kernel
// thread makes it.
#pragma once

#include <memory>

#include <kernel/RegistryAccess.h>

namespace machine {

class Daemon;
class Registry;

class KernelRegistry final : public Kernel::RegistryAccess {
 public:
  KernelRegistry(Daemon &daemon, std::shared_ptr<Registry> registry)
      : daemon_(daemon), registry_(std::move(registry)) {}

  bool KeyExists(const Kernel::RegistryPath &path) override;
  NTSTATUS CreateKey(const Kernel::RegistryPath &path, bool &created) override;
  NTSTATUS QueryValue(const Kernel::RegistryPath &path, const std::u16string &name, ULONG &type,
                      std::vector<UCHAR> &data) override;
  NTSTATUS SetValue(const Kernel::RegistryPath &path, const std::u16string &name, ULONG type,
                    const std::vector<UCHAR> &data) override;
  NTSTATUS EnumerateKey(const Kernel::RegistryPath &path, ULONG index, std::u16string &name) override;

 private:
  Daemon &daemon_;
  std::shared_ptr<Registry> registry_;
};

}  // namespace machine
