/*
 * Asks the Windows shell to open a target and turns the returned instance value into an HRESULT.
 */
#include "Utilities/System/ShellOpen.h"

namespace VN {

HRESULT ShellOpenResult(HINSTANCE result) { return reinterpret_cast<UINT_PTR>(result) > 32 ? S_OK : E_FAIL; }

HRESULT ShellOpen(const StringW &target) {
  // No owner window, parameters or working directory are passed, and the target opens in a
  // normally shown window.
  return ShellOpenResult(ShellExecuteW(nullptr, u"open", target.GetChars(), nullptr, nullptr, SW_SHOWNORMAL));
}

}  // namespace VN
