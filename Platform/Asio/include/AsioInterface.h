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
// driver's class id. The contracts below are those of this package's driver
// (Lowlat, docs/asio.md). "The master" is the first open device (entry 0 when
// it opened). Once a device stops or is removed, every call that reaches a
// device answers ASE_HWMalfunction, also after another successful init.
struct IASIO : IUnknown {
  // ASIOTrue when the devices were found and opened at construction, else
  // ASIOFalse; the argument is not used. Sets the error text either way.
  virtual ASIOBool init(void *sysHandle) = 0;
  // The registered driver name + " ASIO", cut to 31 characters and
  // terminated, into the host's 32 bytes.
  virtual void getDriverName(char *name) = 0;  // 32 bytes
  // The kernel driver's build number read from the master; 0 when unread.
  virtual LONG getDriverVersion() = 0;
  // The error text (empty before init) into the host's 128 bytes; a null
  // pointer is ignored.
  virtual void getErrorMessage(char *text) = 0;  // 128 bytes
  // ASE_HWMalfunction without an open master, ASE_NotPresent without buffers,
  // ASE_OK and nothing new while running. Else starts the buffer-switch
  // thread and the master's stream: a refused start or a thread that cannot
  // run is ASE_HWMalfunction.
  virtual ASIOError start() = 0;
  // Stops the stream and ends the buffer-switch thread; ASE_HWMalfunction
  // without an open master (the thread ends all the same), else ASE_OK.
  virtual ASIOError stop() = 0;
  // The channels of every open device together, per direction; null pointers
  // are skipped. Always ASE_OK.
  virtual ASIOError getChannels(LONG *numInputChannels, LONG *numOutputChannels) = 0;
  // In frames, at the rate in force with the current buffer size.
  // ASE_HWMalfunction without an open master; a failed read leaves the
  // variables as they were and is still ASE_OK. Null pointers are skipped.
  virtual ASIOError getLatencies(LONG *inputLatency, LONG *outputLatency) = 0;
  // The master's limits in frames: minimum, maximum, the current size (the
  // device's default before createBuffers) and the granularity. Errors as
  // getLatencies.
  virtual ASIOError getBufferSize(LONG *minSize, LONG *maxSize, LONG *preferredSize, LONG *granularity) = 0;
  // The rate in whole hertz; ASE_OK when every open device may take it now,
  // else (also for a rate that is no finite 32-bit count, or no open device)
  // ASE_NoClock.
  virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
  // The master's rate in force. ASE_InvalidParameter for a null pointer,
  // ASE_HWMalfunction without an open master or when 8 reads give no
  // consistent answer (the host's value is left alone).
  virtual ASIOError getSampleRate(ASIOSampleRate *rate) = 0;
  // ASE_NoClock when canSampleRate refuses; ASE_HWMalfunction without an open
  // master. Else the rate goes to every open device (stream stopped and
  // restarted around it); a device's refusal is ASE_NoClock. Either way the
  // rate becomes the driver's, sampleRateDidChange is called and the next
  // switch's time information carries the change.
  virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
  // Up to *numSources entries of the master's list; *numSources becomes the
  // list's count (at most 12), also beyond the host's room.
  // ASE_InvalidParameter for a null count, or a null list with room. A failed
  // read gives the single entry {0, -1, -1, ASIOTrue, "See Control Panel"}
  // and ASE_OK.
  virtual ASIOError getClockSources(ASIOClockSource *clocks, LONG *numSources) = 0;
  // An index outside the last list read is ASE_NotPresent. The device
  // refuses the source in force: a refused index 0 is still ASE_OK, any other
  // refusal ASE_NotPresent.
  virtual ASIOError setClockSource(LONG reference) = 0;
  // The position and system time (ns) of the last switch, split into words;
  // after the 'Ob03' future selector the master's own position instead
  // (ASE_HWMalfunction without an open master). Null pointers are skipped.
  virtual ASIOError getSamplePosition(ASIOSamples *position, ASIOTimeStamp *timeStamp) = 0;
  // ASE_InvalidParameter for a null pointer or a channel outside its
  // direction. Type ASIOSTInt32LSB, active while a buffer holds the channel,
  // the name (at most 31 characters) and group from the device.
  virtual ASIOError getChannelInfo(ASIOChannelInfo *info) = 0;
  // Disposes buffers that exist first. ASE_InvalidParameter for a negative
  // count, missing infos or callbacks, a size some device refuses or snaps
  // to another value, a channel outside its direction or more infos than
  // the direction has channels (nothing is left allocated); ASE_NoMemory when
  // the blocks cannot be allocated. Each info's two halves are bufferSize
  // 32-bit samples, zeroed.
  virtual ASIOError createBuffers(ASIOBufferInfo *bufferInfos, LONG numChannels, LONG bufferSize,
                                  ASIOCallbacks *callbacks) = 0;
  // Drops the callbacks, stops, releases the devices' maps and frees the
  // blocks. Always ASE_OK.
  virtual ASIOError disposeBuffers() = 0;
  // Shows the running control panel, else starts it from its registered
  // path. Always ASE_OK.
  virtual ASIOError controlPanel() = 0;
  // By selector (the table in docs/asio.md): ASE_SUCCESS for what it does;
  // ASE_InvalidParameter for a missing block, a channel, gain or pan outside
  // the host's range, or a selector it refuses; ASE_NoMemory for a channel
  // name without room (the size needed written back); ASE_NotPresent for a
  // selector it does not know.
  virtual ASIOError future(LONG selector, void *opt) = 0;
  // From now on the host reports each filled half itself; always ASE_OK.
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
