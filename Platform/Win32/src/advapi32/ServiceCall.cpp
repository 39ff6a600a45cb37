/*
 * Gives the service calls their BOOL result, leaving the error code as the last error.
 */
#include "ServiceCall.h"

#include <errhandlingapi.h>
#include <winerror.h>

namespace win32 {

BOOL Succeeded(DWORD error) {
  SetLastError(error);
  return error == 0;
}

}  // namespace win32
