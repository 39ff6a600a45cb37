// The bootstrapper's guard against a second run at once: a machine-wide
// mutex ("Global\TavraSetup") owned from before the first change until the
// run ends. A run that finds it owned changes nothing; one whose owner was
// stopped (killed) finds it abandoned and owns it.
#pragma once

#include <windows.h>

namespace Setupor {

inline constexpr WCHAR kInstallGuardName[] = u"Global\\TavraSetup";

class InstallGuard {
 public:
  InstallGuard() = default;
  InstallGuard(const InstallGuard &) = delete;
  InstallGuard &operator=(const InstallGuard &) = delete;
  ~InstallGuard() { Release(); }

  // True when this run owns the guard now; false when another run does
  // (or the mutex cannot be made).
  bool Take();
  void Release();

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

}  // namespace Setupor
