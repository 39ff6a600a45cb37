// What the registry calls share: building a request of a fixed body and
// trailing parts, sending it, and the key a call works on (a predefined
// root is opened for the duration of the call).
#pragma once

#include <winnt.h>

#include <cstring>
#include <string>
#include <vector>

#include <machine/RegistryMessages.h>

#include "MachineRequest.h"

namespace win32 {

bool IsPredefinedKey(HKEY key);
// The enumeration request of an index on the key.
LONG SendEnumRequest(machine::Op op, HKEY key, DWORD index, MachineRequest &request);
std::u16string TextOf(LPCWSTR text);
void StoreFileTime(PFILETIME out, int64_t time);

// The daemon's handle of the key a call names.
class CallKey {
 public:
  explicit CallKey(HKEY key);
  ~CallKey();
  CallKey(const CallKey &) = delete;
  CallKey &operator=(const CallKey &) = delete;

  LONG error() const { return error_; }
  uint64_t handle() const { return handle_; }

 private:
  uint64_t handle_ = 0;
  bool opened_ = false;
  LONG error_ = 0;
};

}  // namespace win32
