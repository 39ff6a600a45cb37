// A small kernel-streaming minidriver for the stand-in's contract tests: a
// device whose dispatch entries log what reaches them, one filter with a
// GET-only item, a SET-only item, items with a MinProperty and a MinData,
// one event, and a bus device below it that succeeds every PnP and power
// request.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <ks.h>

#include "CallLog.h"

namespace KsTest {

// {6A1F0C11-2B3D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kPropertySet = {0x6A1F0C11, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {6A1F0C12-2B3D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kEventSet = {0x6A1F0C12, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {6A1F0C13-2B3D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kCategory = {0x6A1F0C13, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {6A1F0C14-2B3D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kReference = {0x6A1F0C14, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

// kQueue (GET) pends its request in the driver's cancelable queue; kRelease
// (SET) completes the oldest one queued with success and 4 bytes of data.
enum PropertyId : ULONG {
  kGetOnly = 0,
  kSetOnly = 1,
  kLongRequest = 2,
  kLongData = 3,
  kQueue = 4,
  kRelease = 5,
  kPropertyCount
};
constexpr ULONG kLongRequestBytes = sizeof(KSP_PIN);
constexpr ULONG kLongDataBytes = 16;

extern const KSCOMPONENTID kComponentId;

// What reached the minidriver; reset by each test's fixture.
struct Log : CallLog {
  std::atomic<int> handlerCalls[kPropertyCount];
  std::atomic<int> bagFrees{0};
  std::atomic<int> creates{0};
  std::atomic<int> closes{0};
  std::atomic<bool> failAdd{false};
  std::atomic<bool> failCreate{false};
  PKSFILTER lastFilter = nullptr;
  // The file of the last request queued; how many kRelease found one.
  std::atomic<PVOID> queuedFile{nullptr};
  std::atomic<int> released{0};
  ULONG setValue = 0;

  void Reset();
};
Log &TheLog();

// DriverEntry of the test minidriver.
NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// A PDO whose bus completes every PnP and power request with success and
// answers capabilities with Removable set.
class Bus {
 public:
  Bus();
  ~Bus();
  PDEVICE_OBJECT Pdo() const { return pdo_; }

 private:
  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT pdo_ = nullptr;
};

}  // namespace KsTest
