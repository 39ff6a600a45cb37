// The one numbering of a device's parameters, shared by the broker, the client
// library, the control panel and the ASIO driver. Ids are counted from the
// root module's first id, which is 0 everywhere, so these are the ids on the
// pipes too.
#pragma once

enum ParamId : int {
  // Versions.
  ParamIdDriverVersion = 0,
  ParamIdFirmwareVersion = 1,
  // Standard driver properties.
  ParamIdBufferSizeRange = 2,
  ParamIdBufferSize = 3,
  ParamIdSampleRateList = 4,
  ParamIdSampleRate = 5,
  ParamIdClockSource = 6,
  ParamIdClockLock = 7,
  ParamIdClockSourceList = 8,
  // Audio status.
  ParamIdStreaming = 9,
  ParamIdAudioStatusReserved = 10,
  // Host control.
  ParamIdASIOMonitor = 11,
  ParamIdLLMEnabled = 12,
  ParamIdLLMOn = 13,

  // Special ids: actions and states that no module caches.
  ParamIdAttachedState = -2,
  ParamIdConnectionToken = -3,
  ParamIdAttachSync = -4,
  ParamIdLatencies = -248,
  ParamIdHostMonitorGains = -249,
  ParamIdHostLLMOn = -250,
  ParamIdHostLLMEnable = -251,
};

// The cached parameters: ids first .. first + kParamCount - 1.
inline constexpr int kParamCount = 14;

// The special ids lie in kFirstSpecialParamId .. -1.
inline constexpr int kFirstSpecialParamId = -256;

// The contiguous id range a module of the tree owns, relative to the root's
// first id.
struct ParamModuleRange {
  int offset;
  int count;

  constexpr bool Contains(unsigned relativeId) const {
    return relativeId - static_cast<unsigned>(offset) < static_cast<unsigned>(count);
  }
};

inline constexpr ParamModuleRange kVersionsRange{ParamIdDriverVersion, 2};
inline constexpr ParamModuleRange kDriverStandardPropertiesRange{ParamIdBufferSizeRange, 7};
inline constexpr ParamModuleRange kAudioStatusRange{ParamIdStreaming, 2};
inline constexpr ParamModuleRange kHostControlRange{ParamIdASIOMonitor, 3};

static_assert(kHostControlRange.offset + kHostControlRange.count == kParamCount);
