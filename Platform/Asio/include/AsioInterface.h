// The ASIO driver interface as audio hosts and drivers speak it: our own
// declarations of the published interface. The interface's `long` fields are
// LONG, 32 bits on every Windows ABI; the layouts below are asserted for the
// 64-bit ABI the modules are built for. IASIO crosses modules, so it is a pure
// virtual class without a virtual destructor (slot order = declaration order).
#pragma once

#include <windows.h>
#include <unknwn.h>

typedef LONG ASIOBool;
typedef LONG ASIOError;
typedef LONG ASIOSampleType;
typedef double ASIOSampleRate;

enum : ASIOBool { ASIOFalse = 0, ASIOTrue = 1 };

// Results. ASE_OK and ASE_SUCCESS are different values: `future` answers
// ASE_SUCCESS for a selector it supports.
enum : ASIOError {
  ASE_OK = 0,
  ASE_SUCCESS = 0x3f4847a0,
  ASE_NotPresent = -1000,
  ASE_HWMalfunction = -999,
  ASE_InvalidParameter = -998,
  ASE_InvalidMode = -997,
  ASE_SPNotAdvancing = -996,
  ASE_NoClock = -995,
  ASE_NoMemory = -994,
};

// Sample formats (only the one this driver streams).
enum : ASIOSampleType { ASIOSTInt32LSB = 18 };

// 64-bit counts split in two 32-bit halves, most significant first.
struct ASIOSamples {
  ULONG hi;
  ULONG lo;
};
struct ASIOTimeStamp {
  ULONG hi;
  ULONG lo;
};

struct ASIOClockSource {
  LONG index;
  LONG associatedChannel;
  LONG associatedGroup;
  ASIOBool isCurrentSource;
  char name[32];
};

struct ASIOChannelInfo {
  LONG channel;        // in
  ASIOBool isInput;    // in
  ASIOBool isActive;
  LONG channelGroup;
  ASIOSampleType type;
  char name[32];
};

struct ASIOBufferInfo {
  ASIOBool isInput;   // in
  LONG channelNum;    // in
  void *buffers[2];   // out: the two halves
};

// Flags of AsioTimeInfo.
enum : ULONG {
  kSystemTimeValid = 1,
  kSamplePositionValid = 1 << 1,
  kSampleRateValid = 1 << 2,
  kSpeedValid = 1 << 3,
  kSampleRateChanged = 1 << 4,
  kClockSourceChanged = 1 << 5,
};

struct AsioTimeInfo {
  double speed;
  ASIOTimeStamp systemTime;
  ASIOSamples samplePosition;
  ASIOSampleRate sampleRate;
  ULONG flags;
  char reserved[12];
};

// Flags of ASIOTimeCode.
enum : ULONG {
  kTcValid = 1,
  kTcRunning = 1 << 1,
  kTcReverse = 1 << 2,
  kTcOnspeed = 1 << 3,
  kTcStill = 1 << 4,
  kTcSpeedValid = 1 << 8,
};

struct ASIOTimeCode {
  double speed;
  ASIOSamples timeCodeSamples;
  ULONG flags;
  char future[64];
};

struct ASIOTime {
  LONG reserved[4];
  AsioTimeInfo timeInfo;
  ASIOTimeCode timeCode;
};

struct ASIOInputMonitor {
  LONG input;     // -1: all inputs
  LONG output;
  LONG gain;      // 0 (-inf) to 0x7fffffff (+12 dB)
  ASIOBool state;
  LONG pan;       // 0 left to 0x7fffffff right
};

// The host's side: the driver calls these, from its own threads.
struct ASIOCallbacks {
  void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate rate);
  LONG (*asioMessage)(LONG selector, LONG value, void *message, double *opt);
  ASIOTime *(*bufferSwitchTimeInfo)(ASIOTime *params, LONG doubleBufferIndex, ASIOBool directProcess);
};

// Selectors of asioMessage.
enum : LONG {
  kAsioSelectorSupported = 1,
  kAsioEngineVersion,
  kAsioResetRequest,
  kAsioBufferSizeChange,
  kAsioResyncRequest,
  kAsioLatenciesChanged,
  kAsioSupportsTimeInfo,
  kAsioSupportsTimeCode,
  kAsioMMCCommand,
  kAsioSupportsInputMonitor,
  kAsioSupportsInputGain,
  kAsioSupportsInputMeter,
  kAsioSupportsOutputGain,
  kAsioSupportsOutputMeter,
  kAsioOverload,
};

// Selectors of IASIO::future.
enum : LONG {
  kAsioEnableTimeCodeRead = 1,
  kAsioDisableTimeCodeRead,
  kAsioSetInputMonitor,
  kAsioTransport,
  kAsioSetInputGain,
  kAsioGetInputMeter,
  kAsioSetOutputGain,
  kAsioGetOutputMeter,
  kAsioCanInputMonitor,
  kAsioCanTimeInfo,
  kAsioCanTimeCode,
  kAsioCanTransport,
  kAsioCanInputGain,
  kAsioCanInputMeter,
  kAsioCanOutputGain,
  kAsioCanOutputMeter,
};

// A host obtains it from CoCreateInstance with the interface id equal to the
// driver's class id.
struct IASIO : IUnknown {
  virtual ASIOBool init(void *sysHandle) = 0;
  virtual void getDriverName(char *name) = 0;  // 32 bytes
  virtual LONG getDriverVersion() = 0;
  virtual void getErrorMessage(char *text) = 0;  // 128 bytes
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getChannels(LONG *numInputChannels, LONG *numOutputChannels) = 0;
  virtual ASIOError getLatencies(LONG *inputLatency, LONG *outputLatency) = 0;
  virtual ASIOError getBufferSize(LONG *minSize, LONG *maxSize, LONG *preferredSize, LONG *granularity) = 0;
  virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate *rate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError getClockSources(ASIOClockSource *clocks, LONG *numSources) = 0;
  virtual ASIOError setClockSource(LONG reference) = 0;
  virtual ASIOError getSamplePosition(ASIOSamples *position, ASIOTimeStamp *timeStamp) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo *info) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo *bufferInfos, LONG numChannels, LONG bufferSize,
                                  ASIOCallbacks *callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError controlPanel() = 0;
  virtual ASIOError future(LONG selector, void *opt) = 0;
  virtual ASIOError outputReady() = 0;
};

static_assert(sizeof(ASIOSamples) == 8 && sizeof(ASIOTimeStamp) == 8);
static_assert(sizeof(ASIOClockSource) == 48 && offsetof(ASIOClockSource, name) == 16);
static_assert(sizeof(ASIOChannelInfo) == 52 && offsetof(ASIOChannelInfo, name) == 20);
static_assert(sizeof(ASIOBufferInfo) == 8 + 2 * sizeof(void *) && offsetof(ASIOBufferInfo, buffers) == 8);
static_assert(sizeof(AsioTimeInfo) == 48 && offsetof(AsioTimeInfo, flags) == 32);
static_assert(sizeof(ASIOTimeCode) == 88 && offsetof(ASIOTimeCode, flags) == 16);
static_assert(sizeof(ASIOTime) == 152 && offsetof(ASIOTime, timeInfo) == 16 && offsetof(ASIOTime, timeCode) == 64);
static_assert(sizeof(ASIOInputMonitor) == 20);
static_assert(sizeof(ASIOCallbacks) == 4 * sizeof(void *));
