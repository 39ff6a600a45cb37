// Kernel streaming request headers that user mode and the kernel share: the
// property and event identifiers sent with the KS device controls and the
// event data that says how an enabled event is signalled. Layouts are those of
// a 64-bit process (every binary here has the 64-bit ABI).
#pragma once

#include <cstddef>

#include <guiddef.h>
#include <winnt.h>

typedef struct {
  union {
    struct {
      GUID Set;
      ULONG Id;
      ULONG Flags;
    };
    LONGLONG Alignment;
  };
} KSIDENTIFIER, *PKSIDENTIFIER;

typedef KSIDENTIFIER KSPROPERTY, *PKSPROPERTY;
typedef KSIDENTIFIER KSEVENT, *PKSEVENT;

#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002

#define KSEVENT_TYPE_ENABLE 0x00000001
#define KSEVENT_TYPE_ONESHOT 0x00000002

#define KSEVENTF_EVENT_HANDLE 0x00000001
#define KSEVENTF_SEMAPHORE_HANDLE 0x00000002

// Only the handle forms are declared: they are what user mode can pass.
typedef struct {
  ULONG NotificationType;
  union {
    struct {
      HANDLE Event;
      ULONG_PTR Reserved[2];
    } EventHandle;
    struct {
      HANDLE Semaphore;
      ULONG Reserved;
      LONG Adjustment;
    } SemaphoreHandle;
    struct {
      PVOID Unused;
      LONG_PTR Alignment[2];
    } Alignment;
  };
} KSEVENTDATA, *PKSEVENTDATA;

// A property request that names a pin of the filter.
typedef struct {
  KSPROPERTY Property;
  ULONG PinId;
  union {
    ULONG Reserved;
    ULONG Flags;
  };
} KSP_PIN, *PKSP_PIN;

// A property request that names a node of the filter.
typedef struct {
  KSPROPERTY Property;
  ULONG NodeId;
  ULONG Reserved;
} KSNODEPROPERTY, *PKSNODEPROPERTY;

// The header of one event in a frame of the MIDI music format: the time
// since the previous event, the event's bytes that follow, then padding to
// a multiple of 4.
typedef struct {
  ULONG TimeDeltaMs;
  ULONG ByteCount;
} KSMUSICFORMAT, *PKSMUSICFORMAT;

// A data format, and a range of formats a pin accepts (the same header).
typedef union {
  struct {
    ULONG FormatSize;
    ULONG Flags;
    ULONG SampleSize;
    ULONG Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
  };
  LONGLONG Alignment;
} KSDATAFORMAT, *PKSDATAFORMAT, KSDATARANGE, *PKSDATARANGE;

// What KSPROPSETID_General's KSPROPERTY_GENERAL_COMPONENTID answers.
typedef struct {
  GUID Manufacturer;
  GUID Product;
  GUID Component;
  GUID Name;
  ULONG Version;
  ULONG Revision;
} KSCOMPONENTID, *PKSCOMPONENTID;

// {1464EDA5-6A8F-11D1-9AA7-00A0C9223196}
inline constexpr GUID KSPROPSETID_General = {
    0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
#define KSPROPERTY_GENERAL_COMPONENTID 0

static_assert(sizeof(KSP_PIN) == 32 && sizeof(KSNODEPROPERTY) == 32 && sizeof(KSMUSICFORMAT) == 8 &&
              sizeof(KSDATARANGE) == 64 && sizeof(KSCOMPONENTID) == 72);
static_assert(sizeof(KSIDENTIFIER) == 24 && offsetof(KSIDENTIFIER, Id) == 16 && offsetof(KSIDENTIFIER, Flags) == 20);
static_assert(sizeof(KSEVENTDATA) == 32 && offsetof(KSEVENTDATA, EventHandle.Event) == 8);

// ---- Pins ------------------------------------------------------------------

// {8C134960-51AD-11CF-878A-94F801C10000}
inline constexpr GUID KSPROPSETID_Pin = {0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
#define KSPROPERTY_PIN_DATAINTERSECTION 4
#define KSPROPERTY_PIN_PROPOSEDATAFORMAT 14
// {1D58C920-AC9B-11CF-A5D6-28DB04C10000}
inline constexpr GUID KSPROPSETID_Connection = {
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
#define KSPROPERTY_CONNECTION_STATE 0
#define KSPROPERTY_CONNECTION_DATAFORMAT 3
// {65AABA60-98AE-11CF-A10D-0020AFD156E4}
inline constexpr GUID KSPROPSETID_Stream = {
    0x65AABA60, 0x98AE, 0x11CF, {0xA1, 0x0D, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
#define KSPROPERTY_STREAM_MASTERCLOCK 3
// The name a pin create carries before its KSPIN_CONNECT, relative to the
// filter's handle: "<this>\" then the connect and its data format.
#define KSSTRING_Pin u"{146F1A80-4791-11D0-A5D6-28DB04C10000}"
// A format field of GUID_NULL matches any value.
inline constexpr GUID KSDATAFORMAT_TYPE_WILDCARD = {};

typedef enum { KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN } KSSTATE, *PKSSTATE;

typedef struct {
  ULONG PriorityClass;
  ULONG PrioritySubClass;
} KSPRIORITY, *PKSPRIORITY;

// A pin create: followed by the pin's KSDATAFORMAT (and the format's rest).
typedef struct {
  KSIDENTIFIER Interface;
  KSIDENTIFIER Medium;
  ULONG PinId;
  HANDLE PinToHandle;
  KSPRIORITY Priority;
} KSPIN_CONNECT, *PKSPIN_CONNECT;

// The caller ranges of a data intersection follow a KSP_PIN as one of these
// and its items.
typedef struct {
  ULONG Size;
  ULONG Count;
} KSMULTIPLE_ITEM, *PKSMULTIPLE_ITEM;

typedef struct {
  LONGLONG Time;
  ULONG Numerator;
  ULONG Denominator;
} KSTIME, *PKSTIME;

// One frame of IOCTL_KS_READ_STREAM or IOCTL_KS_WRITE_STREAM.
typedef struct {
  ULONG Size;
  ULONG TypeSpecificFlags;
  KSTIME PresentationTime;
  LONGLONG Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  PVOID Data;
  ULONG OptionsFlags;
  ULONG Reserved;
} KSSTREAM_HEADER, *PKSSTREAM_HEADER;

#define KSSTREAM_HEADER_OPTIONSF_TIMEVALID 0x00000010
#define KSSTREAM_HEADER_OPTIONSF_DURATIONVALID 0x00000100

static_assert(sizeof(KSPIN_CONNECT) == 72 && offsetof(KSPIN_CONNECT, PinId) == 48);
static_assert(sizeof(KSSTREAM_HEADER) == 56 && offsetof(KSSTREAM_HEADER, DataUsed) == 36 &&
              offsetof(KSSTREAM_HEADER, Data) == 40);

#ifdef _KERNEL_MODE
#include <kernel/AvStream.h>
#else
#include <securitybaseapi.h>

// ksuser: creates a pin of the filter whose handle is given, with the
// KSPIN_CONNECT and the data format that follows it in memory. Answers
// ERROR_SUCCESS or the Win32 error of the driver's refusal. The pin's
// handle is for overlapped I/O, whatever the filter's is.
extern "C" WINBASEAPI DWORD WINAPI KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK DesiredAccess,
                                               PHANDLE ConnectionHandle);
#endif
