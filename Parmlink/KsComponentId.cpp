/*
 * Reads the product GUID of a kernel-streaming device. It opens the device path and asks for the
 * general property set's component-id property with one IOCTL_KS_PROPERTY get. It then copies
 * bytes 16-31 of the answer.
 */
#include "KsComponentId.h"

#include <ks.h>
#include <winioctl.h>

#include <cstring>

namespace {

// KSPROPSETID_General; its property 0 is the component id.
constexpr GUID kGeneralPropertySet{0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr ULONG kComponentIdProperty = 0;
// KSCOMPONENTID: manufacturer, product, component (three GUIDs), name GUID,
// version and revision.
constexpr DWORD kComponentIdSize = 72;
constexpr size_t kProductOffset = 16;

}  // namespace

HRESULT QueryKsComponentId(const WCHAR *path, BYTE productId[16]) {
  // Share mode 0: opening fails while another handle holds the device.
  HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return E_FAIL;
  KSPROPERTY property{};
  property.Set = kGeneralPropertySet;
  property.Id = kComponentIdProperty;
  property.Flags = KSPROPERTY_TYPE_GET;
  BYTE answer[kComponentIdSize] = {};
  DWORD returned = 0;
  BOOL done = DeviceIoControl(device, IOCTL_KS_PROPERTY, &property, sizeof(property), answer, sizeof(answer), &returned,
                              nullptr);
  CloseHandle(device);
  // An answer shorter than 32 bytes does not cover the product bytes and is refused; the handle is
  // already closed on every path.
  if (!done || returned < kProductOffset + 16) return E_FAIL;
  std::memcpy(productId, answer + kProductOffset, 16);
  return 0;
}
