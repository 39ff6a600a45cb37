// The driver's private interface to user mode, as a format: the property sets
// and event sets of the control filter, their ids and the layouts of their
// requests and values. The driver, the broker and the ASIO driver include this
// one header, so it uses basic types only. All integers are little-endian.
//
// A property request is a KSPROPERTY {set, id, KSPROPERTY_TYPE_GET or _SET}
// sent with IOCTL_KS_PROPERTY; the value travels in the output buffer for GET
// and SET alike. Layouts that hold handles or pointers come in two forms: the
// caller's own width decides which one the driver reads.
//
// Refusals every item shares, before its handler runs: a request shorter than
// the item's (a KSPROPERTY, or the longer request an item names) is
// STATUS_INVALID_BUFFER_SIZE; no data buffer is STATUS_BUFFER_OVERFLOW with the
// size the item needs as the returned length; a data buffer below that size is
// STATUS_BUFFER_TOO_SMALL; an operation the item lacks is refused by the
// kernel-streaming layer. A GET answers success with the size of its value as
// the returned length. "Started" below means the device has started and not
// stopped or gone since; an item that needs it answers STATUS_UNSUCCESSFUL
// otherwise. Items that read the device refuse so for a gone device too;
// those marked "never refused" answer a neutral value instead.
#pragma once

#include <cstddef>

#include <guiddef.h>
#include <ks.h>
#include <winnt.h>

// {55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789}
inline constexpr GUID KSPROPSETID_DeviceSettings = {
    0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
// {EC564D60-879D-44B9-8AFF-9B9656A80B36}
inline constexpr GUID KSPROPSETID_DirectStreaming = {
    0xEC564D60, 0x879D, 0x44B9, {0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36}};
// {3961234E-B801-4B28-8FAA-5BB5DC0EF610}
inline constexpr GUID KSPROPSETID_UsbRequest = {
    0x3961234E, 0xB801, 0x4B28, {0x8F, 0xAA, 0x5B, 0xB5, 0xDC, 0x0E, 0xF6, 0x10}};

// Each event set shares its property set's GUID.
inline constexpr GUID KSEVENTSETID_DeviceSettings = KSPROPSETID_DeviceSettings;
inline constexpr GUID KSEVENTSETID_UsbRequest = KSPROPSETID_UsbRequest;

typedef enum {
  // GET: DeviceInfo (344 bytes); the device need not be started.
  KSPROPERTY_DEVICESETTINGS_DEVICE_INFO = 0,
  // GET, started: DeviceVersions (36 bytes).
  KSPROPERTY_DEVICESETTINGS_VERSIONS = 1,
  // SET: a ULONG, accepted and ignored.
  KSPROPERTY_DEVICESETTINGS_CLIENT_FLAG = 2,
  // GET: the rate in force, a ULONG in Hz. SET: a ULONG in Hz, allowed for
  // the rate in force; while no audio pin holds the rate (one in RUN does)
  // and no stream runs but this handle's direct stream; or for a clock reader
  // (a handle that read CLOCK_SOURCE) beside the one running direct stream
  // while no audio pin holds the rate. Otherwise STATUS_UNSUCCESSFUL, as for
  // a rate at which a running direct stream's buffer size is off the grid. A
  // rate the device does not list is STATUS_UNSUCCESSFUL after
  // KSEVENT_DEVICESETTINGS_CHANGED; a change raises the event and snaps every
  // handle's buffer size to the new rate, and answers success only when the
  // device runs at the rate asked for.
  KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE = 4,
  // GET: this handle's buffer size in frames, a ULONG (the device's default
  // until the stream's owner sets its own). SET: a ULONG in frames, on the
  // grid of the rate in force (BUFFER_LIMITS), no larger than the mapped
  // halves, and while the stream runs only its own size; any other is
  // STATUS_UNSUCCESSFUL. A handle that owns no stream sets the device's
  // default. A change raises KSEVENT_DEVICESETTINGS_CHANGED.
  KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE = 5,
  // SET: an event handle, NotifyEvent32 (4 bytes) from a 32-bit caller,
  // NotifyEvent64 (8 bytes) from a 64-bit one; signalled when the device
  // stops or is removed. One per handle: a second before RELEASE_EVENT is
  // STATUS_UNSUCCESSFUL. A handle that is no event the caller may set answers
  // the object manager's error and stays stored until RELEASE_EVENT.
  KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT = 7,
  // SET: a ULONG, ignored; drops the NOTIFY_EVENT event. Always success.
  KSPROPERTY_DEVICESETTINGS_RELEASE_EVENT = 8,
  // GET: a ULONG, 1 while the device streams anything or an audio pin holds
  // the rate, else 0.
  KSPROPERTY_DEVICESETTINGS_STREAMING = 9,
  // GET: a ULONG, kClockNotLocked, kClockLocked or kClockLockedAtOtherRate.
  KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK = 10,
  // SET, started: OptionSwitch (4 bytes); success whatever the device answers.
  KSPROPERTY_DEVICESETTINGS_OPTION_SWITCH = 11,
  // GET, started: ClockSourceSelection (12 bytes); the read marks the handle
  // a clock reader, also when it is refused. SET: the same block with a new
  // current index, allowed while no audio pin holds the rate and no stream
  // runs but one direct stream (else STATUS_UNSUCCESSFUL); a block whose first index
  // is not the device's changes nothing and answers success; otherwise the
  // device's answer to the selection.
  KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE = 12,
  // GET, started, by index (an IndexedPropertyRequest of 32 bytes):
  // ClockSourceIdentifier (16 bytes); an index the device lacks answers its
  // error.
  KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID = 13,
  // GET, started: RateStatus (16 bytes); changeable is 1 while the device
  // streams nothing and no audio pin holds the rate, or while this handle may
  // change the rate beside one direct stream (SAMPLE_RATE).
  KSPROPERTY_DEVICESETTINGS_RATE_STATUS = 14,
  // GET, started, by index (32-byte request): SampleRateAt (12 bytes); an
  // index at or past RateStatus::rateCount is STATUS_UNSUCCESSFUL.
  KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT = 15,
  // SET, started: a ULONG; the Tavra refuses it (STATUS_UNSUCCESSFUL).
  KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION = 16,
  // GET: a ULONG, 1 or 0 (0 while not started); never refused.
  KSPROPERTY_DEVICESETTINGS_FLAG_A = 17,
  // GET: a ULONG, 1 on a high-speed device, 0 on a full-speed one or while
  // not started; never refused.
  KSPROPERTY_DEVICESETTINGS_FLAG_B = 18,
  // GET, started: kProductBlockSize (1024) bytes, or the device's error.
  KSPROPERTY_DEVICESETTINGS_PRODUCT_BLOCK = 19,
  // GET: a ULONG, the device's value, 0 while not started; never refused.
  KSPROPERTY_DEVICESETTINGS_PRODUCT_VALUE = 20,
} KSPROPERTY_DEVICESETTINGS;

// The direct stream is the handle's own: mapping its buffers or setting or
// releasing its events makes the handle the stream's owner, and the stream
// exists while both sides are mapped. Requests with a ULONG the driver does
// not read still need its 4 bytes.
typedef enum {
  // GET: DirectClockSourceList (580 bytes). SET: the same size; selects
  // entries[0].index, allowed while no audio pin holds the rate and no stream
  // runs but this handle's direct stream (else STATUS_UNSUCCESSFUL); the
  // device's answer.
  KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES = 0,
  // GET: a ULONG, 1 while this handle's direct stream runs, else 0.
  KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING = 1,
  // GET and SET: STATUS_UNSUCCESSFUL.
  KSPROPERTY_DIRECTSTREAMING_RESERVED2 = 2,
  // SET, started: BufferTable32 (516 bytes) from a 32-bit caller,
  // BufferTable64 (1032 bytes) from a 64-bit one. A side already mapped
  // (until its release), or either side while the stream exists, is
  // STATUS_UNSUCCESSFUL: the stream keeps the halves it was formatted with.
  // A table naming a buffer that cannot be locked is refused whole
  // (STATUS_UNSUCCESSFUL, nothing left locked); a null entry leaves its
  // channel silent, and a table of null entries maps the side too.
  KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS = 3,
  KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS = 4,
  // SET, started: DirectStreamingEvents32 (16 bytes) or
  // DirectStreamingEvents64 (32 bytes) by the caller's width. While events
  // are stored a new set changes nothing and answers success; a handle that
  // is no event leaves its slot empty.
  KSPROPERTY_DIRECTSTREAMING_EVENTS = 5,
  // SET, started: drops the events. Success.
  KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS = 6,
  // SET, started: unmaps that side, the stream going first. Success.
  KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS = 7,
  KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS = 8,
  // SET: a ULONG, the half the client has filled (0 or 1). STATUS_UNSUCCESSFUL
  // while not started, for another half, or without a running stream. The half
  // is taken; the answer is STATUS_UNSUCCESSFUL while STATUS bits wait to be
  // read (the internal clock counts as locked).
  KSPROPERTY_DIRECTSTREAMING_BUFFER_READY = 9,
  // SET, started, with both sides mapped: formats the stream with the
  // handle's buffer size and runs it; STATUS_UNSUCCESSFUL when the engine does
  // not run it (a size below the rate's minimum period).
  KSPROPERTY_DIRECTSTREAMING_START = 10,
  // SET, started, with both sides mapped: stops the stream. Success.
  KSPROPERTY_DIRECTSTREAMING_STOP = 11,
  // GET, started: a ULONG of kDirectStatus* bits gathered since the last read,
  // then cleared.
  KSPROPERTY_DIRECTSTREAMING_STATUS = 12,
  // GET: pends until a RELEASE_WAIT completes it (oldest first) with success
  // and nothing written; cancellable. STATUS_UNSUCCESSFUL while not started.
  KSPROPERTY_DIRECTSTREAMING_WAIT = 13,
  // SET: completes the oldest pending WAIT, if any. Success.
  KSPROPERTY_DIRECTSTREAMING_RELEASE_WAIT = 14,
  // GET, started: DirectStreamPosition (16 bytes).
  KSPROPERTY_DIRECTSTREAMING_POSITION = 15,
  // GET by index (32-byte request): ChannelName (132 bytes); an index at or
  // past the direction's channel count is STATUS_UNSUCCESSFUL.
  KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME = 16,
  KSPROPERTY_DIRECTSTREAMING_OUTPUT_CHANNEL_NAME = 17,
  // SET: a ULONG in Hz; success for the rate in force. Any other rate is
  // STATUS_UNSUCCESSFUL with an external clock, while an audio pin holds the
  // rate or a stream other than this handle's direct stream runs, when the
  // device does not list it, or when a running direct stream's buffer size
  // is off the grid at it; else success.
  KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE = 18,
  // GET: DirectStreamingLatencies (8 bytes) at the rate in force with this
  // handle's buffer size; zeros for a gone device; never refused.
  KSPROPERTY_DIRECTSTREAMING_LATENCIES = 19,
  // GET, started: DirectStreamingBufferLimits (16 bytes).
  KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS = 20,
} KSPROPERTY_DIRECTSTREAMING;

typedef enum {
  // GET (device to host) and SET (host to device): a UsbRequestProperty of 96
  // bytes and a data buffer of kUsbRequestDataSize (128) bytes; a GET answers
  // all 128. Another version is STATUS_UNSUCCESSFUL, a data stage longer than
  // 128 bytes STATUS_INVALID_PARAMETER (nothing reaches the device); otherwise
  // the transfer's status.
  KSPROPERTY_USBREQUEST_CONTROL = 0,
} KSPROPERTY_USBREQUEST;

typedef enum {
  KSEVENT_DEVICESETTINGS_CHANGED = 0,
} KSEVENT_DEVICESETTINGS;

typedef enum {
  KSEVENT_USBREQUEST_DEVICE_RESTARTED = 0,
} KSEVENT_USBREQUEST;

// The request of the properties read by index (CLOCK_SOURCE_ID,
// SAMPLE_RATE_AT, the channel names).
struct IndexedPropertyRequest {
  KSPROPERTY property;
  ULONG index;
  ULONG reserved;
};
static_assert(sizeof(IndexedPropertyRequest) == 32 && offsetof(IndexedPropertyRequest, index) == 24);

// ---- KSPROPSETID_DeviceSettings values ----

inline constexpr ULONG kDeviceInfoMaxChannelKinds = 36;

// KSPROPERTY_DEVICESETTINGS_DEVICE_INFO.
struct DeviceInfo {
  ULONG inputChannelCount;
  ULONG outputChannelCount;
  ULONG productId;
  ULONG constantOne;
  ULONG productValue512;
  char productName[32];
  // FourCC kind of each channel; entries past the last channel are 0.
  ULONG inputChannelKinds[kDeviceInfoMaxChannelKinds];
  ULONG outputChannelKinds[kDeviceInfoMaxChannelKinds];
  ULONG productValue241;
};
static_assert(sizeof(DeviceInfo) == 344 && offsetof(DeviceInfo, productName) == 20 &&
              offsetof(DeviceInfo, inputChannelKinds) == 52 && offsetof(DeviceInfo, outputChannelKinds) == 196 &&
              offsetof(DeviceInfo, productValue241) == 340);

// KSPROPERTY_DEVICESETTINGS_VERSIONS: words 0-3 the driver version, word 4
// zero, words 5-8 the firmware major, minor, patch and build.
struct DeviceVersions {
  ULONG driver[4];
  ULONG reserved;
  ULONG firmware[4];
};
static_assert(sizeof(DeviceVersions) == 36 && offsetof(DeviceVersions, firmware) == 20);

// KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT: an event handle of the caller's
// width (a 32-bit caller's is sign-extended by the driver).
struct NotifyEvent64 {
  ULONG64 event;
};
struct NotifyEvent32 {
  ULONG event;
};
static_assert(sizeof(NotifyEvent64) == 8 && sizeof(NotifyEvent32) == 4);

// KSPROPERTY_DEVICESETTINGS_OPTION_SWITCH.
struct OptionSwitch {
  USHORT enable;  // non-zero: on
  USHORT value;
};
static_assert(sizeof(OptionSwitch) == 4 && offsetof(OptionSwitch, value) == 2);

// Values of KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK.
inline constexpr ULONG kClockNotLocked = 0;
inline constexpr ULONG kClockLocked = 1;
inline constexpr ULONG kClockLockedAtOtherRate = 2;

// KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE; a SET writes the same block back
// with a new current index.
struct ClockSourceSelection {
  ULONG first;
  ULONG count;
  ULONG current;
};
static_assert(sizeof(ClockSourceSelection) == 12);

// KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID (by index): word 0 matches the
// selection's first index, word 2 is the source code, word 3 the value paired
// with it.
struct ClockSourceIdentifier {
  ULONG first;
  ULONG reserved;
  ULONG code;
  ULONG value;
};
static_assert(sizeof(ClockSourceIdentifier) == 16 && offsetof(ClockSourceIdentifier, code) == 8);

// Clock-source codes.
inline constexpr ULONG kClockSourceInternal = 0;
inline constexpr ULONG kClockSourceAesEbu = 0x61736275;  // 'asbu'
inline constexpr ULONG kClockSourceSpdif = 0x73706466;   // 'spdf'

// KSPROPERTY_DEVICESETTINGS_RATE_STATUS.
struct RateStatus {
  ULONG configurationId;
  ULONG rateCount;
  ULONG currentIndex;
  ULONG changeable;  // 0 or 1
};
static_assert(sizeof(RateStatus) == 16);

// KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT (by index).
struct SampleRateAt {
  ULONG configurationId;
  ULONG index;
  ULONG rate;  // Hz
};
static_assert(sizeof(SampleRateAt) == 12);

inline constexpr size_t kProductBlockSize = 1024;

// ---- KSPROPSETID_DirectStreaming values ----

inline constexpr ULONG kMaxDirectClockSources = 12;

struct DirectClockSource {
  ULONG index;
  LONG kind;  // -1 internal, 5 external digital
  ULONG external;
  ULONG selected;
  char name[32];
};
static_assert(sizeof(DirectClockSource) == 48 && offsetof(DirectClockSource, name) == 16);

// KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES; a SET reads only the u32 at
// offset 4 (the first entry's index) as the source to select.
struct DirectClockSourceList {
  ULONG count;
  DirectClockSource entries[kMaxDirectClockSources];
};
static_assert(sizeof(DirectClockSourceList) == 580 && offsetof(DirectClockSourceList, entries) == 4);

inline constexpr ULONG kBufferTableChannels = 64;

// KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS and _OUTPUT_BUFFERS, channel-major:
// buffers[c][h] is the user address of half h of channel c (mono, 32-bit
// samples), 0 for a channel not used; every half is bytesPerHalf long. A
// 32-bit caller's pointers are zero-extended by the driver.
struct BufferTable64 {
  ULONG64 buffers[kBufferTableChannels][2];
  ULONG bytesPerHalf;
  ULONG reserved;
};
struct BufferTable32 {
  ULONG buffers[kBufferTableChannels][2];
  ULONG bytesPerHalf;
};
static_assert(sizeof(BufferTable64) == 1032 && offsetof(BufferTable64, bytesPerHalf) == 1024);
static_assert(sizeof(BufferTable32) == 516 && offsetof(BufferTable32, bytesPerHalf) == 512);

// KSPROPERTY_DIRECTSTREAMING_EVENTS: [0] half 0 due, [1] half 1 due, [2] and
// [3] kept but never signalled; 0 leaves a slot empty. A 32-bit caller's
// handles are sign-extended by the driver.
struct DirectStreamingEvents64 {
  ULONG64 events[4];
};
struct DirectStreamingEvents32 {
  ULONG events[4];
};
static_assert(sizeof(DirectStreamingEvents64) == 32 && sizeof(DirectStreamingEvents32) == 16);

// KSPROPERTY_DIRECTSTREAMING_STATUS bits, accumulated until read.
inline constexpr ULONG kDirectStatusLate = 0x01;
inline constexpr ULONG kDirectStatusCaptureOverflow = 0x02;
inline constexpr ULONG kDirectStatusUsbOutTrouble = 0x04;
inline constexpr ULONG kDirectStatusUsbInTrouble = 0x08;
inline constexpr ULONG kDirectStatusLockedAtOtherRate = 0x40;
inline constexpr ULONG kDirectStatusNotLocked = 0x80;

// The data of KSPROPERTY_DIRECTSTREAMING_WAIT: nothing is written to it.
inline constexpr size_t kDirectStreamingWaitDataSize = 24;

// KSPROPERTY_DIRECTSTREAMING_POSITION.
struct DirectStreamPosition {
  ULONG64 samplePosition;  // 0 when the stream does not run
  ULONG64 timeNanoseconds;
};
static_assert(sizeof(DirectStreamPosition) == 16);

// KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME and _OUTPUT_CHANNEL_NAME (by
// channel index): at most 32 characters, the rest zero; the group counts the
// channel-kind changes from channel 0 up to this one.
struct ChannelName {
  WCHAR name[64];
  ULONG group;
};
static_assert(sizeof(ChannelName) == 132 && offsetof(ChannelName, group) == 128);

// KSPROPERTY_DIRECTSTREAMING_LATENCIES, in frames.
struct DirectStreamingLatencies {
  ULONG input;
  ULONG output;
};
static_assert(sizeof(DirectStreamingLatencies) == 8);

// KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, in frames.
struct DirectStreamingBufferLimits {
  ULONG minimum;
  ULONG maximum;
  ULONG current;  // this handle's buffer size
  ULONG granularity;
};
static_assert(sizeof(DirectStreamingBufferLimits) == 16);

// ---- KSPROPSETID_UsbRequest ----

enum UsbClassRequestType : UCHAR { UsbRequestTypeClass = 0, UsbRequestTypeVendor = 1 };
enum UsbClassRequestRecipient : UCHAR {
  UsbRecipientDevice = 0,
  UsbRecipientInterface = 1,
  UsbRecipientEndpoint = 2,
};

// One class or vendor control request; the direction comes from the property
// flags (GET device-to-host, SET host-to-device).
struct UsbClassRequest {
  UCHAR type;
  UCHAR recipient;
  UCHAR bRequest;
  UCHAR reserved;
  USHORT wValue;
  USHORT wIndex;
  ULONG length;  // bytes of the data stage
};
static_assert(sizeof(UsbClassRequest) == 12 && offsetof(UsbClassRequest, wValue) == 4 &&
              offsetof(UsbClassRequest, wIndex) == 6 && offsetof(UsbClassRequest, length) == 8);

// The only version the driver accepts.
inline constexpr ULONG kUsbRequestVersion = 4096;
inline constexpr size_t kUsbRequestDataSize = 128;

// The request of KSPROPERTY_USBREQUEST_CONTROL; its data buffer is the
// transfer's data stage, kUsbRequestDataSize bytes.
struct UsbRequestProperty {
  KSPROPERTY property;
  ULONG version;
  UsbClassRequest request;
  BYTE zeros[56];
};
static_assert(sizeof(UsbRequestProperty) == 96 && offsetof(UsbRequestProperty, version) == 24 &&
              offsetof(UsbRequestProperty, request) == 28);
