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
inline constexpr GUID KSPROPSETID_General = {0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
#define KSPROPERTY_GENERAL_COMPONENTID 0

static_assert(sizeof(KSP_PIN) == 32 && sizeof(KSDATARANGE) == 64 && sizeof(KSCOMPONENTID) == 72);
static_assert(sizeof(KSIDENTIFIER) == 24 && offsetof(KSIDENTIFIER, Id) == 16 && offsetof(KSIDENTIFIER, Flags) == 20);
static_assert(sizeof(KSEVENTDATA) == 32 && offsetof(KSEVENTDATA, EventHandle.Event) == 8);

#ifdef _KERNEL_MODE
#include <kernel/AvStream.h>
#endif
