// A 32-bit Windows program that uses the driver's control filter as the
// broker and the client library do (read and write, no sharing, open
// existing), and reads the value the driver keeps in the registry:
//   ControlFilterClient component PATH   checks the component id the filter
//       answers (72 bytes, the package's), that shorter data is refused
//       unanswered and that the driver's version is answered; exits 0,
//       else 3 (open), 4 (component id), 5 (short data), 6 (versions).
//   ControlFilterClient settings PATH   reads and sets device settings as
//       the broker does, with the 64-bit layouts (a program here has the
//       64-bit ABI even when declared 32-bit): the device info, rate and
//       rate status of a Tavra at 44100 (exit 9); a 4-byte notification
//       event refused (10); an event opened with SYNCHRONIZE only refused
//       and kept until released (11), then one with EVENT_MODIFY_STATE
//       accepted (12); the rate set to 96000 (13); a 128-byte vendor echo
//       out and back, and a length past the data refused (14).
//   ControlFilterClient stream PATH [NAME]   streams as an ASIO driver does:
//       8 input and 6 output double buffers of 512 frames from VirtualAlloc,
//       two events, buffer size 512, start; then 200 buffer switches, each
//       answered with BUFFER_READY of the half it filled, in order (first
//       event half 1), a position while it runs, and stop (the periods'
//       lengths are checked in-process: here a loaded host may restart the
//       stream).
//       Exits 0, else 20 (setup), 21 (an event missing or out of order),
//       22 (STATUS refused),
//       23 (no position). With NAME it sets that event after the start and
//       streams until it is killed.
//   ControlFilterClient periods PATH COUNT FRAMES   streams the same way for
//       COUNT buffer switches of FRAMES frames (at most 4096), as an ASIO
//       host beside the broker does; exits as stream does.
//   ControlFilterClient other-rate PATH   streams as stream does at 48000,
//       selects the S/PDIF clock (whose signal the test gives another rate)
//       while its stream runs, and answers switches until a BUFFER_READY is
//       refused and STATUS carries 0x40 (locked at another rate); exits 0,
//       else 20 (setup), 30 (the clock not selected or not read as locked
//       at another rate), 31 (no 0x40 within 200 answers).
//   ControlFilterClient remap PATH in|out   maps a table naming no buffer
//       (2048 bytes per half) for that side and real buffers for the
//       other, sets buffer size 512 and starts as stream does; after 4
//       switches it maps a table of real 256-byte halves for the same side,
//       each filled with a pattern and followed by a canary. Exits 0 when
//       that map is refused, 20 more switches come in order with the
//       session still running, and the new halves and their canaries are
//       untouched; else 20 (setup), 21 (a switch missing or out of order),
//       40 (the second map accepted), 41 (not running), 42 (a byte of the
//       new halves or their canaries written).
//   ControlFilterClient rules PATH   the rate rules beside direct streams,
//       with three handles: beside the first handle's stream (512 frames at
//       48000) a second handle may not change the rate (changeable 0) until
//       it has read the clock source (then 1, and 44100 is taken); beside a
//       third handle's stream of 96 frames (halves of 512) at 48000 it may
//       neither ask for nor set 96000; once that stream stops, 96000 is
//       taken and the stopped stream's size reads 512. Exits 0, else 20
//       (setup), 21 (a switch missing), 50 (the clock-reader rule), 51 (a
//       rate the running size is illegal at taken), 52 (the size not
//       snapped).
//   ControlFilterClient hold PATH NAME   enables both of the filter's events
//       with its own auto-reset events, sets the named event NAME and waits
//       until it is killed; exits 3 (open) or 7 (enable) when that fails.
//   ControlFilterClient watch-delay NAME   creates the driver key, watches
//       it for value writes, sets the named event NAME, and once the watch
//       fires exits with 0x1000 + ExpectedCaptureCallbackDelay as read from
//       the device-type key; 8 when that fails.
#include <windows.h>
#include <winioctl.h>

#include <ks.h>

#include <cstring>
#include <string>

#include "KsRequests.h"
#include "PrivatePropertySets.h"
#include "Support/ControlFilterScript.h"

namespace {

bool Property(HANDLE filter, const GUID &set, ULONG id, void *data, DWORD length, DWORD *returned) {
  KSPROPERTY property = KsGetRequest(set, id);
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, data, length, returned, nullptr);
}

int CheckComponentId(HANDLE filter) {
  KSCOMPONENTID id;
  std::memset(&id, 0xCC, sizeof id);
  DWORD returned = 0;
  if (!Property(filter, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, &id, sizeof id, &returned) ||
      returned != sizeof id || std::memcmp(&id, &BrokerTesting::kFilterComponentId, sizeof id) != 0)
    return 4;
  UCHAR shorter[sizeof(KSCOMPONENTID) - 1];
  std::memset(shorter, 0xCC, sizeof shorter);
  if (Property(filter, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, shorter, sizeof shorter, &returned))
    return 5;
  for (UCHAR byte : shorter)
    if (byte != 0xCC) return 5;
  DeviceVersions versions{};
  if (!Property(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_VERSIONS, &versions, sizeof versions,
                &returned) ||
      returned != sizeof versions || versions.driver[0] != 5 || versions.driver[1] != 10 || versions.driver[3] != 5125)
    return 6;
  return 0;
}

bool SetProperty(HANDLE filter, const GUID &set, ULONG id, void *data, DWORD length) {
  KSPROPERTY property = KsGetRequest(set, id);
  property.Flags = KSPROPERTY_TYPE_SET;
  DWORD returned = 0;
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, data, length, &returned, nullptr);
}

bool UsbRequest(HANDLE filter, bool in, UCHAR bRequest, ULONG length, UCHAR (&data)[kUsbRequestDataSize]) {
  UsbRequestProperty property{};
  property.property = KsGetRequest(KSPROPSETID_UsbRequest, KSPROPERTY_USBREQUEST_CONTROL);
  property.property.Flags = in ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET;
  property.version = kUsbRequestVersion;
  property.request = {UsbRequestTypeVendor, UsbRecipientDevice, bRequest, 0, 0, 0, length};
  DWORD returned = 0;
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, data, sizeof data, &returned,
                         nullptr);
}

int Settings(HANDLE filter) {
  DWORD returned = 0;
  DeviceInfo info{};
  ULONG rate = 0;
  RateStatus status{};
  if (!Property(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_DEVICE_INFO, &info, sizeof info,
                &returned) ||
      info.inputChannelCount != 8 || info.outputChannelCount != 6 || info.productId != 0xC3D7 ||
      std::strcmp(info.productName, "Tavra") != 0 ||
      !Property(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &rate, sizeof rate,
                &returned) ||
      rate != 44100 ||
      !Property(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS, &status, sizeof status,
                &returned) ||
      status.rateCount != 4 || status.currentIndex != 0 || status.changeable != 1)
    return 9;

  HANDLE named = CreateEventW(nullptr, FALSE, FALSE, u"Local\\ControlFilterNotify");
  HANDLE weak = OpenEventW(SYNCHRONIZE, FALSE, u"Local\\ControlFilterNotify");
  NotifyEvent32 narrow = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(named))};
  if (SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &narrow, sizeof narrow))
    return 10;
  NotifyEvent64 weakEvent = {reinterpret_cast<ULONG64>(weak)};
  NotifyEvent64 fullEvent = {reinterpret_cast<ULONG64>(named)};
  if (weak == nullptr ||
      SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &weakEvent,
                  sizeof weakEvent) ||
      SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &fullEvent,
                  sizeof fullEvent))
    return 11;
  ULONG zero = 0;
  if (!SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RELEASE_EVENT, &zero, sizeof zero) ||
      !SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &fullEvent,
                   sizeof fullEvent))
    return 12;

  rate = 96000;
  if (!SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &rate, sizeof rate))
    return 13;

  UCHAR out[kUsbRequestDataSize], back[kUsbRequestDataSize] = {};
  for (size_t i = 0; i < sizeof out; ++i) out[i] = static_cast<UCHAR>(i * 5 + 3);
  if (!UsbRequest(filter, false, 0x10, sizeof out, out) || !UsbRequest(filter, true, 0x11, sizeof back, back) ||
      std::memcmp(out, back, sizeof out) != 0 || UsbRequest(filter, true, 0x11, sizeof back + 1, back))
    return 14;
  return 0;
}

ULONG64 Position(HANDLE filter) {
  DirectStreamPosition position{};
  DWORD returned = 0;
  Property(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_POSITION, &position, sizeof position,
           &returned);
  return position.samplePosition;
}

// A decimal argument; 0 for anything else (or past a million).
ULONG Number(const WCHAR *text) {
  ULONG value = 0;
  for (; *text; ++text) {
    if (*text < u'0' || *text > u'9' || value > 1000000) return 0;
    value = value * 10 + static_cast<ULONG>(*text - u'0');
  }
  return value;
}

// Maps 8 input and 6 output double buffers of `halfFrames` (`frames` when
// 0) from VirtualAlloc, sets `events`, buffer size `frames` and starts, as
// an ASIO driver does.
bool StartStream(HANDLE filter, ULONG frames, HANDLE (&events)[2], ULONG halfFrames = 0) {
  constexpr ULONG kInputs = 8, kOutputs = 6;
  const ULONG kBytes = (halfFrames != 0 ? halfFrames : frames) * 4;
  auto *memory = static_cast<BYTE *>(
      VirtualAlloc(nullptr, (kInputs + kOutputs) * 2 * kBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (memory == nullptr) return false;
  BufferTable64 in{}, out{};
  for (ULONG c = 0; c < kInputs; ++c)
    for (ULONG h = 0; h < 2; ++h) in.buffers[c][h] = reinterpret_cast<ULONG64>(memory + (c * 2 + h) * kBytes);
  for (ULONG c = 0; c < kOutputs; ++c)
    for (ULONG h = 0; h < 2; ++h)
      out.buffers[c][h] = reinterpret_cast<ULONG64>(memory + ((kInputs + c) * 2 + h) * kBytes);
  in.bytesPerHalf = out.bytesPerHalf = kBytes;
  events[0] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  events[1] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DirectStreamingEvents64 eventTable = {{reinterpret_cast<ULONG64>(events[0]), reinterpret_cast<ULONG64>(events[1]), 0,
                                         0}};
  ULONG size = frames, zero = 0;
  return SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, &in, sizeof in) &&
         SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS, &out,
                     sizeof out) &&
         SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_EVENTS, &eventTable,
                     sizeof eventTable) &&
         SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, &size, sizeof size) &&
         SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_START, &zero, sizeof zero);
}

int Stream(HANDLE filter, const WCHAR *readyName, int periods = 200, ULONG frames = 512) {
  HANDLE events[2];
  ULONG zero = 0;
  if (!StartStream(filter, frames, events)) return 20;
  if (readyName != nullptr) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName);
    if (ready == nullptr || !SetEvent(ready)) return 20;
  }
  for (int i = 0; readyName != nullptr || i < periods; ++i) {
    int half = i % 2 == 0 ? 1 : 0;
    if (WaitForSingleObject(events[half], 2000) != WAIT_OBJECT_0) return 21;
    if (Position(filter) == 0) return 23;
    // A refused answer means status bits wait (a loaded host makes periods
    // late); the client reads them, as an ASIO driver does.
    ULONG filled = 1 - half;
    if (!SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, &filled,
                     sizeof filled)) {
      ULONG status = 0;
      DWORD returned = 0;
      if (!Property(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STATUS, &status, sizeof status,
                    &returned))
        return 22;
    }
  }
  return SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP, &zero, sizeof zero) ? 0
                                                                                                                  : 20;
}

// Waits for `count` switches from `next` (the half due) on, answering each.
bool Answer(HANDLE filter, HANDLE (&events)[2], int count, int &next) {
  for (int i = 0; i < count; ++i, next = 1 - next) {
    if (WaitForSingleObject(events[next], 2000) != WAIT_OBJECT_0) return false;
    ULONG filled = 1 - static_cast<ULONG>(next);
    if (!SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, &filled,
                     sizeof filled)) {
      ULONG status = 0;
      DWORD returned = 0;
      Property(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STATUS, &status, sizeof status,
               &returned);
    }
  }
  return true;
}

bool SetWord(HANDLE filter, const GUID &set, ULONG id, ULONG value) {
  return SetProperty(filter, set, id, &value, sizeof value);
}

template <class T>
T GetValue(HANDLE filter, const GUID &set, ULONG id) {
  T value{};
  DWORD returned = 0;
  Property(filter, set, id, &value, sizeof value, &returned);
  return value;
}

int Rules(HANDLE filter, const WCHAR *path) {
  const GUID &settings = KSPROPSETID_DeviceSettings;
  const GUID &direct = KSPROPSETID_DirectStreaming;
  HANDLE reader = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE small = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE events[2], smallEvents[2];
  if (reader == INVALID_HANDLE_VALUE || small == INVALID_HANDLE_VALUE ||
      !SetWord(filter, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 48000) || !StartStream(filter, 512, events))
    return 20;
  int next = 1;
  if (!Answer(filter, events, 4, next)) return 21;
  if (GetValue<RateStatus>(reader, settings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS).changeable != 0 ||
      SetWord(reader, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 44100))
    return 50;
  GetValue<ClockSourceSelection>(reader, settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE);
  if (GetValue<RateStatus>(reader, settings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS).changeable != 1 ||
      !SetWord(reader, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 44100))
    return 50;
  SetWord(filter, direct, KSPROPERTY_DIRECTSTREAMING_STOP, 0);

  if (!SetWord(small, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 48000) ||
      !StartStream(small, 96, smallEvents, 512))
    return 20;
  next = 1;
  if (!Answer(small, smallEvents, 4, next)) return 21;
  if (SetWord(reader, direct, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 96000) ||
      SetWord(reader, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 96000) ||
      GetValue<ULONG>(small, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE) != 48000)
    return 51;
  if (!Answer(small, smallEvents, 4, next)) return 21;
  if (!SetWord(small, direct, KSPROPERTY_DIRECTSTREAMING_STOP, 0) ||
      !SetWord(reader, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 96000) ||
      GetValue<ULONG>(small, settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE) != 512)
    return 52;
  return 0;
}

int Remap(HANDLE filter, bool input) {
  constexpr ULONG kChannels = 8, kBytes = 2048, kSmall = 256, kCanary = 64;
  constexpr BYTE kPattern = 0x5A;
  auto *memory = static_cast<BYTE *>(
      VirtualAlloc(nullptr, kChannels * 2 * kBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  auto *small = static_cast<BYTE *>(
      VirtualAlloc(nullptr, kChannels * 2 * (kSmall + kCanary), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (memory == nullptr || small == nullptr) return 20;
  BufferTable64 none{}, real{}, second{};
  none.bytesPerHalf = real.bytesPerHalf = kBytes;
  second.bytesPerHalf = kSmall;
  std::memset(small, kPattern, kChannels * 2 * (kSmall + kCanary));
  for (ULONG c = 0; c < kChannels; ++c)
    for (ULONG h = 0; h < 2; ++h) {
      real.buffers[c][h] = reinterpret_cast<ULONG64>(memory + (c * 2 + h) * kBytes);
      second.buffers[c][h] = reinterpret_cast<ULONG64>(small + (c * 2 + h) * (kSmall + kCanary));
    }
  const ULONG side = input ? KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS : KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS;
  const ULONG other = input ? KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS : KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS;
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DirectStreamingEvents64 eventTable = {{reinterpret_cast<ULONG64>(events[0]), reinterpret_cast<ULONG64>(events[1]), 0,
                                         0}};
  ULONG rate = 48000, size = 512, zero = 0;
  if (!SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &rate, sizeof rate) ||
      !SetProperty(filter, KSPROPSETID_DirectStreaming, side, &none, sizeof none) ||
      !SetProperty(filter, KSPROPSETID_DirectStreaming, other, &real, sizeof real) ||
      !SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_EVENTS, &eventTable,
                   sizeof eventTable) ||
      !SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, &size, sizeof size) ||
      !SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_START, &zero, sizeof zero))
    return 20;
  int next = 1;
  if (!Answer(filter, events, 4, next)) return 21;
  if (SetProperty(filter, KSPROPSETID_DirectStreaming, side, &second, sizeof second)) return 40;
  if (!Answer(filter, events, 20, next)) return 21;
  ULONG running = 0;
  DWORD returned = 0;
  if (!Property(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING, &running,
                sizeof running, &returned) ||
      running != 1)
    return 41;
  for (ULONG i = 0; i < kChannels * 2 * (kSmall + kCanary); ++i)
    if (small[i] != kPattern) return 42;
  return SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP, &zero, sizeof zero) ? 0
                                                                                                                  : 20;
}

int OtherRate(HANDLE filter) {
  ULONG rate = 48000;
  HANDLE events[2];
  if (!SetProperty(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &rate, sizeof rate) ||
      !StartStream(filter, 512, events))
    return 20;
  DirectClockSourceList spdif{};
  spdif.entries[0].index = 2;
  ULONG lock = 0;
  DWORD returned = 0;
  if (!SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &spdif,
                   sizeof spdif) ||
      !Property(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK, &lock, sizeof lock,
                &returned) ||
      lock != kClockLockedAtOtherRate)
    return 30;
  for (int i = 0; i < 200; ++i) {
    // The device's clock now runs at another rate than the stream: events
    // may come late, so an answer is sent at least every 100 ms.
    DWORD which = WaitForMultipleObjects(2, events, FALSE, 100);
    ULONG filled = which == WAIT_OBJECT_0 + 1 ? 0 : 1;
    if (SetProperty(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, &filled,
                    sizeof filled))
      continue;
    ULONG status = 0;
    if (Property(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STATUS, &status, sizeof status,
                 &returned) &&
        (status & kDirectStatusLockedAtOtherRate) != 0)
      return 0;
  }
  return 31;
}

bool Enable(HANDLE filter, const GUID &set, ULONG id, KSEVENTDATA &data) {
  KSEVENT request = KsEnableRequest(set, id, CreateEventW(nullptr, FALSE, FALSE, nullptr), data);
  DWORD returned = 0;
  return DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, sizeof data, &returned,
                         nullptr);
}

int Hold(HANDLE filter, const WCHAR *name) {
  static KSEVENTDATA changed, restarted;
  if (!Enable(filter, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, changed) ||
      !Enable(filter, KSEVENTSETID_UsbRequest, KSEVENT_USBREQUEST_DEVICE_RESTARTED, restarted))
    return 7;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (ready == nullptr || !SetEvent(ready)) return 7;
  for (;;) WaitForSingleObject(changed.EventHandle.Event, INFINITE);
}

int WatchDelay(const WCHAR *name) {
  HKEY driver = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &driver, nullptr) != ERROR_SUCCESS)
    return 8;
  HANDLE written = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (RegNotifyChangeKeyValue(driver, TRUE, REG_NOTIFY_CHANGE_LAST_SET, written, TRUE) != ERROR_SUCCESS ||
      ready == nullptr || !SetEvent(ready) || WaitForSingleObject(written, 60000) != WAIT_OBJECT_0)
    return 8;
  HKEY deviceType = nullptr;
  DWORD delay = 0, type = 0, bytes = sizeof delay;
  if (RegOpenKeyExW(driver, u"010203043F8C0000D7C30000DECAFBAD", 0, KEY_QUERY_VALUE, &deviceType) != ERROR_SUCCESS ||
      RegQueryValueExW(deviceType, u"ExpectedCaptureCallbackDelay", nullptr, &type, reinterpret_cast<BYTE *>(&delay),
                       &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof delay)
    return 8;
  return static_cast<int>(0x1000 + delay);
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  if (argc < 3) return 2;
  std::u16string mode = argv[1];
  if (mode == u"watch-delay") return WatchDelay(argv[2]);
  HANDLE filter = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (filter == INVALID_HANDLE_VALUE) return 3;
  if (mode == u"component") return CheckComponentId(filter);
  if (mode == u"settings") return Settings(filter);
  if (mode == u"stream") return Stream(filter, argc == 4 ? argv[3] : nullptr);
  if (mode == u"periods" && argc == 5) {
    const int periods = static_cast<int>(Number(argv[3]));
    const ULONG frames = Number(argv[4]);
    if (periods <= 0 || frames == 0 || frames > 4096) return 20;
    return Stream(filter, nullptr, periods, frames);
  }
  if (mode == u"other-rate") return OtherRate(filter);
  if (mode == u"rules") return Rules(filter, argv[2]);
  if (mode == u"remap" && argc == 4) {
    std::u16string side = argv[3];
    if (side == u"in" || side == u"out") return Remap(filter, side == u"in");
  }
  if (mode == u"hold" && argc == 4) return Hold(filter, argv[3]);
  return 2;
}
