// ksuser's KsCreatePin: a pin create relative to a filter's handle. The
// create's name is KSSTRING_Pin, "\", then the KSPIN_CONNECT and the data
// format that follows it in memory, as bytes; the driver decides.
#include <errhandlingapi.h>
#include <handleapi.h>
#include <ks.h>
#include <winerror.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "DeviceFile.h"

using namespace win32;

extern "C" {

DWORD WINAPI KsCreatePin(HANDLE filter, PKSPIN_CONNECT connect, ACCESS_MASK access, PHANDLE pin) {
  if (connect == nullptr || pin == nullptr) return ERROR_INVALID_PARAMETER;
  *pin = nullptr;
  const auto *format = reinterpret_cast<const KSDATAFORMAT *>(connect + 1);
  // A format shorter than its own header lies about its size.
  if (format->FormatSize < sizeof(KSDATAFORMAT)) return ERROR_INVALID_PARAMETER;
  constexpr std::u16string_view kPrefix = KSSTRING_Pin u"\\";
  size_t prefixBytes = kPrefix.size() * sizeof(char16_t);
  std::vector<uint8_t> name(prefixBytes + sizeof(KSPIN_CONNECT) + format->FormatSize);
  std::memcpy(name.data(), kPrefix.data(), prefixBytes);
  std::memcpy(name.data() + prefixBytes, connect, sizeof(KSPIN_CONNECT) + format->FormatSize);
  HANDLE created = OpenRelatedDevice(filter, name.data(), name.size(), access);
  if (created == INVALID_HANDLE_VALUE) return GetLastError();
  *pin = created;
  return ERROR_SUCCESS;
}

}  // extern "C"
