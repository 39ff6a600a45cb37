/*
 * Take makes the named mutex once and tests it without waiting; Release undoes both, so Take can
 * follow again.
 */
#include "InstallGuard.h"

namespace Setupor {

bool InstallGuard::Take() {
  if (owned_) return true;
  if (!mutex_) mutex_ = CreateMutexW(nullptr, FALSE, kInstallGuardName);
  if (!mutex_) return false;
  const DWORD waited = WaitForSingleObject(mutex_, 0);
  // Abandoned counts as owned.
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return owned_;
}

void InstallGuard::Release() {
  if (owned_) ReleaseMutex(mutex_);
  owned_ = false;
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
}

}  // namespace Setupor
