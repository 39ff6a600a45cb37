// `future`: the published optional selectors (time-code reading, input
// monitoring, capability questions) and the workstation host's private
// four-character ones (error counter, clock state, device positions,
// monitor gains, low-latency monitoring, an option word, channel names,
// host control). Any 'Gd' or 'Cz' selector also turns the workstation
// extensions on, for good.
#include <cmath>
#include <cstring>

#include "VantorASIO.h"

namespace {

constexpr LONG FourCharacters(const char (&code)[5]) {
  return static_cast<LONG>((static_cast<ULONG>(code[0]) << 24) | (static_cast<ULONG>(code[1]) << 16) |
                           (static_cast<ULONG>(code[2]) << 8) | static_cast<ULONG>(code[3]));
}

constexpr LONG kReadErrorCount = FourCharacters("Ob01");
constexpr LONG kReadClockState = FourCharacters("Ob02");
constexpr LONG kUseDevicePosition = FourCharacters("Ob03");
constexpr LONG kSetMonitorGains = FourCharacters("Gd01");
constexpr LONG kSetLowLatencyMonitor = FourCharacters("Gd02");
constexpr LONG kWorkstation = FourCharacters("Cz02");
constexpr LONG kRefused[] = {FourCharacters("Cz03"), FourCharacters("Cz04"), FourCharacters("Cz07")};
constexpr LONG kSetOption = FourCharacters("Cz05");
constexpr LONG kGetOption = FourCharacters("Cz06");
constexpr LONG kChannelName = FourCharacters("Cz08");
constexpr LONG kEnableHostControl = FourCharacters("Cz09");
constexpr double kUnityGain = 8192.0;  // 'Gd01': 0 dB

struct ClockState {
  ULONG rate;
  ULONG deviceRate;
  ULONG clockIndex;
  ULONG locked;
};

struct GainsRequest {
  ULONG input;
  USHORT right;
  USHORT left;
};

struct ChannelNameRequest {
  LONG channel;
  ASIOBool isInput;
  char *buffer;
  ULONG size;  // out: the size needed when it is too small
};

bool IsWorkstationSelector(LONG selector) {
  const ULONG prefix = static_cast<ULONG>(selector) >> 16;
  return prefix == ('G' << 8 | 'd') || prefix == ('C' << 8 | 'z');
}

}  // namespace

ASIOError VantorASIO::future(LONG selector, void *opt) {
  if (IsWorkstationSelector(selector)) m_workstationExtensions = true;
  switch (selector) {
    case kAsioEnableTimeCodeRead:  // time-code samples are always filled
    case kAsioDisableTimeCodeRead:
      return ASE_SUCCESS;
    case kAsioSetInputMonitor:
      return opt ? SetInputMonitor(*static_cast<const ASIOInputMonitor *>(opt)) : ASE_InvalidParameter;
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
      return ASE_SUCCESS;
    case kReadErrorCount:
      if (!opt) return ASE_InvalidParameter;
      *static_cast<ULONG *>(opt) = m_errorCount.exchange(0);
      return ASE_SUCCESS;
    case kReadClockState:
      return opt ? ReadClockState(opt) : ASE_InvalidParameter;
    case kUseDevicePosition:
      m_useDevicePosition = true;
      return ASE_SUCCESS;
    case kSetMonitorGains: {
      if (!opt) return ASE_InvalidParameter;
      const auto &request = *static_cast<const GainsRequest *>(opt);
      if (request.input >= static_cast<ULONG>(m_inputChannels)) return ASE_InvalidParameter;
      return SetMonitorGains(20 * std::log10(request.left / kUnityGain), 20 * std::log10(request.right / kUnityGain),
                             static_cast<LONG>(request.input));
    }
    case kSetLowLatencyMonitor:
      if (!opt) return ASE_InvalidParameter;
      return SetLowLatencyMonitor(*static_cast<const LONG *>(opt) != 0, false);
    case kWorkstation:
      return ASE_SUCCESS;
    case kSetOption:
      if (!opt) return ASE_InvalidParameter;
      m_hostOption = *static_cast<const LONG *>(opt);
      return ASE_SUCCESS;
    case kGetOption:
      if (!opt) return ASE_InvalidParameter;
      *static_cast<LONG *>(opt) = m_hostOption;
      return ASE_SUCCESS;
    case kChannelName:
      return opt ? ReadChannelName(opt) : ASE_InvalidParameter;
    case kEnableHostControl:
      if (!opt) return ASE_InvalidParameter;
      return SetHostControlEnabled(*static_cast<const LONG *>(opt) != 0);
    default:
      for (LONG refused : kRefused)
        if (selector == refused) return ASE_InvalidParameter;
      return ASE_NotPresent;
  }
}

// The device's rate from the master (the driver's when the read fails);
// "locked" unless the clock reads not locked (0) or locked at another
// rate (2).
ASIOError VantorASIO::ReadClockState(void *opt) {
  ClockState state{};
  state.rate = static_cast<ULONG>(m_sampleRate.load());
  if (!GetDeviceProperty(m_master, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE,
                         &state.deviceRate, sizeof state.deviceRate))
    state.deviceRate = state.rate;
  state.clockIndex = static_cast<ULONG>(m_clockIndex.load());
  ULONG lock = 1;
  if (!GetDeviceProperty(m_master, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK, &lock,
                         sizeof lock))
    lock = 1;
  state.locked = lock == 0 || lock == 2 ? 0 : 1;
  std::memcpy(opt, &state, sizeof state);
  return ASE_SUCCESS;
}

// The name as getChannelInfo gives it, into the host's buffer with its
// terminator; a buffer too small is answered with the size needed.
ASIOError VantorASIO::ReadChannelName(void *opt) {
  auto &request = *static_cast<ChannelNameRequest *>(opt);
  ASIOChannelInfo info{request.channel, request.isInput, ASIOFalse, 0, 0, {}};
  if (getChannelInfo(&info) != ASE_OK) return ASE_InvalidParameter;
  const ULONG needed = static_cast<ULONG>(std::strlen(info.name)) + 1;
  if (request.size >= needed) {
    if (!request.buffer) return ASE_InvalidParameter;
    std::memcpy(request.buffer, info.name, needed);
    return ASE_SUCCESS;
  }
  if (request.buffer && request.size == 0) return ASE_InvalidParameter;
  request.size = needed;
  return ASE_NoMemory;
}
