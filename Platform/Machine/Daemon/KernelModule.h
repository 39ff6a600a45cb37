// A kernel module in the daemon: the shared object loaded with its driver
// object (named after the file, "\Driver\<base name>"), entered through its
// DriverEntry and left through its DriverUnload. The module links the
// daemon's one libKernel.so, so it shares the daemon's kernel.
#pragma once

#include <string>

#include <wdm.h>

namespace machine {

class KernelModule {
 public:
  KernelModule() = default;
  ~KernelModule();
  KernelModule(const KernelModule &) = delete;
  KernelModule &operator=(const KernelModule &) = delete;

  // Loads the file and calls DriverEntry (a kernel thread, PASSIVE_LEVEL).
  // Returns DriverEntry's status, STATUS_DRIVER_UNABLE_TO_LOAD for a file
  // that does not load or has no DriverEntry (`why` says what failed).
  NTSTATUS Load(const std::string &path, std::string &why);
  // Calls DriverUnload (if the driver set one) and closes the file.
  void Unload();

  bool Loaded() const { return library_ != nullptr; }
  DRIVER_OBJECT &Driver() { return driver_; }
  const std::string &Path() const { return path_; }

 private:
  void *library_ = nullptr;
  std::string path_;
  DRIVER_OBJECT driver_{};
  DRIVER_EXTENSION extension_{};
  std::u16string name_;
  std::u16string serviceName_;
  std::u16string serviceKey_;
};

}  // namespace machine
