// The driver access's only road to the kernel driver: device controls on the
// control filter of one device instance. The broker opens filters through
// Win32ControlFilterOpener (CreateFileW and DeviceIoControl); tests hand the
// instance store an opener of their own.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

class IControlFilter : public virtual VN::LRefCountedObject {
 public:
  // DeviceIoControl's contract: TRUE, or FALSE with the last error set.
  virtual BOOL IoControl(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned) = 0;
};

class IControlFilterOpener : public virtual VN::LRefCountedObject {
 public:
  // Always a filter: one that could not be opened fails every control.
  virtual VN::RCPtr<IControlFilter> Open(const VN::StringW &path) = 0;
};

class Win32ControlFilterOpener : public IControlFilterOpener {
 public:
  VN::RCPtr<IControlFilter> Open(const VN::StringW &path) override;
};
