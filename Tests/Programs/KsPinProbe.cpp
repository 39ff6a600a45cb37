// A Windows program that holds a pin of the pin test filter until it is
// killed, and says so by setting the event KsPinTest::kProbeHolding when
// there is one:
//   KsPinProbe FILTER_PATH PIN_ID
// It finds KsCreatePin in the system module ksuser.dll, as a program that
// loads it does. Exits 2 on bad arguments, 3 when ksuser.dll or its export
// is missing, 4 when the filter does not open, and 5 when the pin is
// refused.
#include <windows.h>

#include <ks.h>

#include <string>

#include "KsPinTestIds.h"

namespace {

using CreatePinFunction = DWORD (*)(HANDLE, PKSPIN_CONNECT, ACCESS_MASK, PHANDLE);

}  // namespace

int wmain(int argc, WCHAR **argv) {
  if (argc != 3 || (argv[2] != std::u16string(u"0") && argv[2] != std::u16string(u"1"))) return 2;
  HMODULE ksuser = LoadLibraryW(u"ksuser.dll");
  auto createPin = ksuser ? reinterpret_cast<CreatePinFunction>(GetProcAddress(ksuser, "KsCreatePin")) : nullptr;
  if (createPin == nullptr) return 3;
  HANDLE filter =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (filter == INVALID_HANDLE_VALUE) return 4;
  struct {
    KSPIN_CONNECT connect;
    KSDATAFORMAT format;
  } request{};
  request.connect.PinId = argv[2][0] == u'0' ? KsPinTest::kOut : KsPinTest::kIn;
  request.format.FormatSize = sizeof(KSDATAFORMAT);
  request.format.MajorFormat = KsPinTest::kMajor;
  request.format.SubFormat = KsPinTest::kSubA;
  request.format.Specifier = KsPinTest::kSpecifier;
  HANDLE pin = nullptr;
  if (createPin(filter, &request.connect, GENERIC_READ | GENERIC_WRITE, &pin) != ERROR_SUCCESS) return 5;
  if (HANDLE holding = OpenEventW(EVENT_MODIFY_STATE, FALSE, KsPinTest::kProbeHolding)) SetEvent(holding);
  Sleep(INFINITE);
  return 0;
}
