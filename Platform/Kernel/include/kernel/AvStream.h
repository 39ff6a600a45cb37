// The kernel-streaming class driver's device and filter layer (kernel mode
// only; ks.h includes this for kernel code), with the published names and
// 64-bit layouts.
//
// A minidriver hands KsInitializeDriver one device descriptor. For each
// device the PnP manager adds, the stand-in creates an FDO with a KSDEVICE
// above the PDO, calls the descriptor's Add, and from then on routes every
// PnP and power IRP to the descriptor's dispatch entries before passing it
// down. Each filter descriptor of the device descriptor is a filter factory
// created with the device: its device interface is registered per category
// with the descriptor's ReferenceGuid as reference string, enabled after a
// successful start and disabled at stop and surprise removal. An open of
// that interface creates a KSFILTER (Create dispatch); the last close of the
// handle runs Close and frees the filter's bag. Property and event requests
// on the handle are looked up in the filter's automation table; requests
// the table does not admit are refused before any handler runs.
//
// Contracts kept here that minidrivers rely on:
// - KSDEVICE::Started is set after a successful Start and PostStart and
//   cleared at Stop, SurpriseRemoval and Remove.
// - A start the device is already started for is completed with success and
//   reaches no dispatch entry.
// - A REMOVE_DEVICE is passed to the Remove entry as the PnP manager sends
//   it: Stop is not called first.
// - SetPower gets the target and the previous device power state; QueryPower
//   of a device power state is passed to QueryPower.
// - KsAcquireDevice and KsAcquireControl are mutexes their owner may take
//   again.
// - Every free routine of an object bag runs once, when its object goes (the
//   device after Remove, the filter after its Close).
// - KsGenerateEvents may be called at DISPATCH_LEVEL.
#pragma once

#include <wdm.h>

// ---- Object bags -----------------------------------------------------------

typedef PVOID KSOBJECT_BAG;
typedef void (*PFNKSFREE)(PVOID data);

// ---- Automation tables -----------------------------------------------------

// The handler of a property item: (request, the KSPROPERTY or longer
// request, the data buffer). It sets Irp->IoStatus.Information to the bytes
// it returns.
typedef NTSTATUS (*PFNKSHANDLER)(PIRP irp, PKSIDENTIFIER request, PVOID data);

typedef struct {
  ULONG PropertyId;
  union {
    PFNKSHANDLER GetPropertyHandler;
    BOOLEAN GetSupported;
  };
  ULONG MinProperty;
  ULONG MinData;
  union {
    PFNKSHANDLER SetPropertyHandler;
    BOOLEAN SetSupported;
  };
  const struct KSPROPERTY_VALUES *Values;
  ULONG RelationsCount;
  const KSPROPERTY *Relations;
  PFNKSHANDLER SupportHandler;
  ULONG SerializedSize;
} KSPROPERTY_ITEM, *PKSPROPERTY_ITEM;

typedef struct {
  const GUID *Set;
  ULONG PropertiesCount;
  const KSPROPERTY_ITEM *PropertyItem;
  ULONG FastIoCount;
  const void *FastIoTable;
} KSPROPERTY_SET, *PKSPROPERTY_SET;

struct _KSEVENT_ENTRY;
typedef NTSTATUS (*PFNKSADDEVENT)(PIRP irp, PKSEVENTDATA data, struct _KSEVENT_ENTRY *entry);
typedef void (*PFNKSREMOVEEVENT)(PFILE_OBJECT file, struct _KSEVENT_ENTRY *entry);

// The stand-in enables and disables events itself: an item's add, remove
// and support handlers are not called.
typedef struct {
  ULONG EventId;
  ULONG DataInput;
  ULONG ExtraEntryData;
  PFNKSADDEVENT AddHandler;
  PFNKSREMOVEEVENT RemoveHandler;
  PFNKSHANDLER SupportHandler;
} KSEVENT_ITEM, *PKSEVENT_ITEM;

typedef struct {
  const GUID *Set;
  ULONG EventsCount;
  const KSEVENT_ITEM *EventItem;
} KSEVENT_SET, *PKSEVENT_SET;

// Method sets are carried in the layout only; no request reaches them.
typedef struct {
  const GUID *Set;
  ULONG MethodsCount;
  const void *MethodItem;
  ULONG FastIoCount;
  const void *FastIoTable;
} KSMETHOD_SET, *PKSMETHOD_SET;

typedef struct {
  ULONG PropertySetsCount;
  ULONG PropertyItemSize;
  const KSPROPERTY_SET *PropertySets;
  ULONG MethodSetsCount;
  ULONG MethodItemSize;
  const KSMETHOD_SET *MethodSets;
  ULONG EventSetsCount;
  ULONG EventItemSize;
  const KSEVENT_SET *EventSets;
  PVOID Alignment;
} KSAUTOMATION_TABLE, *PKSAUTOMATION_TABLE;

static_assert(sizeof(KSPROPERTY_ITEM) == 72 && offsetof(KSPROPERTY_ITEM, MinProperty) == 16 &&
              offsetof(KSPROPERTY_ITEM, SetPropertyHandler) == 24);
static_assert(sizeof(KSPROPERTY_SET) == 40 && sizeof(KSEVENT_ITEM) == 40 && sizeof(KSEVENT_SET) == 24);
static_assert(sizeof(KSAUTOMATION_TABLE) == 56);

// ---- Filters and pins ------------------------------------------------------

struct _KSFILTER;
struct _KSPIN;
struct _KSPIN_DISPATCH;
struct _KSALLOCATOR_FRAMING_EX;
struct _KSPROCESSPIN_INDEXENTRY;

typedef NTSTATUS (*PFNKSFILTERIRP)(struct _KSFILTER *filter, PIRP irp);
typedef NTSTATUS (*PFNKSFILTERPROCESS)(struct _KSFILTER *filter, struct _KSPROCESSPIN_INDEXENTRY *index);
typedef NTSTATUS (*PFNKSFILTERVOID)(struct _KSFILTER *filter);

typedef struct {
  PFNKSFILTERIRP Create;
  PFNKSFILTERIRP Close;
  PFNKSFILTERPROCESS Process;
  PFNKSFILTERVOID Reset;
} KSFILTER_DISPATCH, *PKSFILTER_DISPATCH;

typedef KSIDENTIFIER KSPIN_INTERFACE, *PKSPIN_INTERFACE;
typedef KSIDENTIFIER KSPIN_MEDIUM, *PKSPIN_MEDIUM;

typedef enum { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT } KSPIN_DATAFLOW;
typedef enum {
  KSPIN_COMMUNICATION_NONE,
  KSPIN_COMMUNICATION_SINK,
  KSPIN_COMMUNICATION_SOURCE,
  KSPIN_COMMUNICATION_BOTH,
  KSPIN_COMMUNICATION_BRIDGE
} KSPIN_COMMUNICATION;

typedef struct {
  ULONG InterfacesCount;
  const KSPIN_INTERFACE *Interfaces;
  ULONG MediumsCount;
  const KSPIN_MEDIUM *Mediums;
  ULONG DataRangesCount;
  const PKSDATARANGE *DataRanges;
  KSPIN_DATAFLOW DataFlow;
  KSPIN_COMMUNICATION Communication;
  const GUID *Category;
  const GUID *Name;
  union {
    LONGLONG Reserved;
    struct {
      ULONG ConstrainedDataRangesCount;
      PKSDATARANGE *ConstrainedDataRanges;
    };
  };
} KSPIN_DESCRIPTOR, *PKSPIN_DESCRIPTOR;

typedef NTSTATUS (*PFNKSINTERSECTHANDLEREX)(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                            PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data,
                                            PULONG dataSize);

// KSPIN_DESCRIPTOR_EX Flags the stand-in honours.
#define KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING 0x00000001
#define KSPIN_FLAG_ASYNCHRONOUS_PROCESSING 0x00000008
#define KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING 0x00000010
#define KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY 0x00010000

typedef struct {
  const struct _KSPIN_DISPATCH *Dispatch;
  const KSAUTOMATION_TABLE *AutomationTable;
  KSPIN_DESCRIPTOR PinDescriptor;
  ULONG Flags;
  ULONG InstancesPossible;
  ULONG InstancesNecessary;
  const struct _KSALLOCATOR_FRAMING_EX *AllocatorFraming;
  PFNKSINTERSECTHANDLEREX IntersectHandler;
} KSPIN_DESCRIPTOR_EX, *PKSPIN_DESCRIPTOR_EX;

typedef struct {
  const KSAUTOMATION_TABLE *AutomationTable;
  const GUID *Type;
  const GUID *Name;
} KSNODE_DESCRIPTOR, *PKSNODE_DESCRIPTOR;

typedef struct {
  ULONG FromNode;
  ULONG FromNodePin;
  ULONG ToNode;
  ULONG ToNodePin;
} KSTOPOLOGY_CONNECTION, *PKSTOPOLOGY_CONNECTION;

#define KSFILTER_NODE (static_cast<ULONG>(-1))
#define KSFILTER_DESCRIPTOR_VERSION (static_cast<ULONG>(-1))

typedef struct _KSFILTER_DESCRIPTOR {
  const KSFILTER_DISPATCH *Dispatch;
  const KSAUTOMATION_TABLE *AutomationTable;
  ULONG Version;
  ULONG Flags;
  const GUID *ReferenceGuid;
  ULONG PinDescriptorsCount;
  ULONG PinDescriptorSize;
  const KSPIN_DESCRIPTOR_EX *PinDescriptors;
  ULONG CategoriesCount;
  const GUID *Categories;
  ULONG NodeDescriptorsCount;
  ULONG NodeDescriptorSize;
  const KSNODE_DESCRIPTOR *NodeDescriptors;
  ULONG ConnectionsCount;
  const KSTOPOLOGY_CONNECTION *Connections;
  const KSCOMPONENTID *ComponentId;
} KSFILTER_DESCRIPTOR, *PKSFILTER_DESCRIPTOR;

static_assert(sizeof(KSPIN_DESCRIPTOR) == 88 && sizeof(KSPIN_DESCRIPTOR_EX) == 136);
static_assert(sizeof(KSNODE_DESCRIPTOR) == 24 && sizeof(KSTOPOLOGY_CONNECTION) == 16);
static_assert(sizeof(KSFILTER_DESCRIPTOR) == 104 && offsetof(KSFILTER_DESCRIPTOR, ComponentId) == 96);

// One open handle of a filter factory's interface.
typedef struct _KSFILTER {
  const KSFILTER_DESCRIPTOR *Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
} KSFILTER, *PKSFILTER;


// ---- Pins ------------------------------------------------------------------

typedef struct {
  ULONG MinFrameSize;
  ULONG MaxFrameSize;
  ULONG Stepping;
} KS_FRAMING_RANGE, *PKS_FRAMING_RANGE;

typedef struct {
  KS_FRAMING_RANGE Range;
  ULONG InPlaceWeight;
  ULONG NotInPlaceWeight;
} KS_FRAMING_RANGE_WEIGHTED, *PKS_FRAMING_RANGE_WEIGHTED;

typedef struct {
  ULONG RatioNumerator;
  ULONG RatioDenominator;
  ULONG RatioConstantMargin;
} KS_COMPRESSION, *PKS_COMPRESSION;

typedef struct {
  GUID MemoryType;
  GUID BusType;
  ULONG MemoryFlags;
  ULONG BusFlags;
  ULONG Flags;
  ULONG Frames;
  union {
    ULONG FileAlignment;
    LONG FramePitch;
  };
  ULONG MemoryTypeWeight;
  KS_FRAMING_RANGE PhysicalRange;
  KS_FRAMING_RANGE_WEIGHTED FramingRange;
} KS_FRAMING_ITEM, *PKS_FRAMING_ITEM;

typedef struct _KSALLOCATOR_FRAMING_EX {
  ULONG CountItems;
  ULONG PinFlags;
  KS_COMPRESSION OutputCompression;
  ULONG PinWeight;
  KS_FRAMING_ITEM FramingItem[1];
} KSALLOCATOR_FRAMING_EX, *PKSALLOCATOR_FRAMING_EX;

static_assert(sizeof(KS_FRAMING_ITEM) == 88 && sizeof(KSALLOCATOR_FRAMING_EX) == 112);

// One connected pin: created by a pin-create request on its filter's handle.
typedef struct _KSPIN {
  const KSPIN_DESCRIPTOR_EX *Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
  ULONG Id;
  KSPIN_COMMUNICATION Communication;
  BOOLEAN ConnectionIsExternal;
  KSPIN_INTERFACE ConnectionInterface;
  KSPIN_MEDIUM ConnectionMedium;
  KSPRIORITY ConnectionPriority;
  PKSDATAFORMAT ConnectionFormat;
  PVOID AttributeList;
  ULONG StreamHeaderSize;
  KSPIN_DATAFLOW DataFlow;
  KSSTATE DeviceState;
  ULONG ResetState;
  KSSTATE ClientState;
} KSPIN, *PKSPIN;

typedef NTSTATUS (*PFNKSPINIRP)(PKSPIN pin, PIRP irp);
typedef NTSTATUS (*PFNKSPIN)(PKSPIN pin);
typedef void (*PFNKSPINVOID)(PKSPIN pin);
typedef NTSTATUS (*PFNKSPINSETDEVICESTATE)(PKSPIN pin, KSSTATE to, KSSTATE from);
typedef NTSTATUS (*PFNKSPINSETDATAFORMAT)(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID oldAttributeList,
                                          const KSDATARANGE *dataRange, const void *attributeRange);

typedef struct _KSPIN_DISPATCH {
  PFNKSPINIRP Create;
  PFNKSPINIRP Close;
  PFNKSPIN Process;
  PFNKSPINVOID Reset;
  PFNKSPINSETDATAFORMAT SetDataFormat;
  PFNKSPINSETDEVICESTATE SetDeviceState;
  PFNKSPIN Connect;
  PFNKSPINVOID Disconnect;
  const void *Clock;
  const void *Allocator;
} KSPIN_DISPATCH, *PKSPIN_DISPATCH;

static_assert(sizeof(KSPIN_DISPATCH) == 80 && sizeof(KSPIN) == 136 && offsetof(KSPIN, DeviceState) == 120);

typedef struct {
  union {
    PUCHAR Data;
    PVOID Mappings;
  };
  PVOID Alignment;
  ULONG Count;
  ULONG Remaining;
} KSSTREAM_POINTER_OFFSET, *PKSSTREAM_POINTER_OFFSET;

// A position in a pin's queue of frames: the leading edge, or a clone that
// holds its frame until it is deleted.
typedef struct _KSSTREAM_POINTER {
  PVOID Context;
  PKSPIN Pin;
  PKSSTREAM_HEADER StreamHeader;
  PKSSTREAM_POINTER_OFFSET Offset;
  KSSTREAM_POINTER_OFFSET OffsetIn;
  KSSTREAM_POINTER_OFFSET OffsetOut;
} KSSTREAM_POINTER, *PKSSTREAM_POINTER;

static_assert(sizeof(KSSTREAM_POINTER) == 80);

typedef enum { KSSTREAM_POINTER_STATE_UNLOCKED, KSSTREAM_POINTER_STATE_LOCKED } KSSTREAM_POINTER_STATE;

typedef void (*PFNKSSTREAMPOINTER)(PKSSTREAM_POINTER pointer);

// The reference clock of a pin's master clock: times in 100 ns units.
class IKsReferenceClock {
 public:
  virtual LONGLONG GetTime() = 0;
  virtual LONGLONG GetPhysicalTime() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IKsReferenceClock() = default;
};
typedef IKsReferenceClock *PIKSREFERENCECLOCK;

typedef struct _KSFILTERFACTORY {
  const KSFILTER_DESCRIPTOR *FilterDescriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
} KSFILTERFACTORY, *PKSFILTERFACTORY;

// ---- Devices ---------------------------------------------------------------

struct _KSDEVICE;

typedef NTSTATUS (*PFNKSDEVICECREATE)(struct _KSDEVICE *device);
typedef NTSTATUS (*PFNKSDEVICEPNPSTART)(struct _KSDEVICE *device, PIRP irp, PCM_RESOURCE_LIST translatedResources,
                                        PCM_RESOURCE_LIST untranslatedResources);
typedef NTSTATUS (*PFNKSDEVICE)(struct _KSDEVICE *device);
typedef NTSTATUS (*PFNKSDEVICEIRP)(struct _KSDEVICE *device, PIRP irp);
typedef void (*PFNKSDEVICEIRPVOID)(struct _KSDEVICE *device, PIRP irp);
typedef NTSTATUS (*PFNKSDEVICEQUERYCAPABILITIES)(struct _KSDEVICE *device, PIRP irp,
                                                 PDEVICE_CAPABILITIES capabilities);
typedef NTSTATUS (*PFNKSDEVICEQUERYPOWER)(struct _KSDEVICE *device, PIRP irp, DEVICE_POWER_STATE deviceTo,
                                          DEVICE_POWER_STATE deviceFrom, SYSTEM_POWER_STATE systemTo,
                                          SYSTEM_POWER_STATE systemFrom, POWER_ACTION action);
typedef void (*PFNKSDEVICESETPOWER)(struct _KSDEVICE *device, PIRP irp, DEVICE_POWER_STATE to,
                                    DEVICE_POWER_STATE from);

typedef struct {
  PFNKSDEVICECREATE Add;
  PFNKSDEVICEPNPSTART Start;
  PFNKSDEVICE PostStart;
  PFNKSDEVICEIRP QueryStop;
  PFNKSDEVICEIRPVOID CancelStop;
  PFNKSDEVICEIRPVOID Stop;
  PFNKSDEVICEIRP QueryRemove;
  PFNKSDEVICEIRPVOID CancelRemove;
  PFNKSDEVICEIRPVOID Remove;
  PFNKSDEVICEQUERYCAPABILITIES QueryCapabilities;
  PFNKSDEVICEIRPVOID SurpriseRemoval;
  PFNKSDEVICEQUERYPOWER QueryPower;
  PFNKSDEVICESETPOWER SetPower;
  PFNKSDEVICEIRP QueryInterface;
} KSDEVICE_DISPATCH, *PKSDEVICE_DISPATCH;

#define KSDEVICE_DESCRIPTOR_VERSION 0x100

typedef struct _KSDEVICE_DESCRIPTOR {
  const KSDEVICE_DISPATCH *Dispatch;
  ULONG FilterDescriptorsCount;
  const KSFILTER_DESCRIPTOR *const *FilterDescriptors;
  ULONG Version;
  ULONG Flags;
} KSDEVICE_DESCRIPTOR, *PKSDEVICE_DESCRIPTOR;

typedef struct _KSDEVICE {
  const KSDEVICE_DESCRIPTOR *Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
  PDEVICE_OBJECT FunctionalDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  PDEVICE_OBJECT NextDeviceObject;
  BOOLEAN Started;
  SYSTEM_POWER_STATE SystemPowerState;
  DEVICE_POWER_STATE DevicePowerState;
} KSDEVICE, *PKSDEVICE;

static_assert(sizeof(KSDEVICE_DISPATCH) == 112 && sizeof(KSDEVICE_DESCRIPTOR) == 32);
static_assert(sizeof(KSDEVICE) == 64 && offsetof(KSDEVICE, Started) == 48);

// ---- Routines --------------------------------------------------------------

// Installs the class driver's dispatch routines, AddDevice and unload routine
// in the driver object and keeps the descriptor for the devices to come.
NTKERNELAPI NTSTATUS KsInitializeDriver(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath,
                                        const KSDEVICE_DESCRIPTOR *descriptor);

// The device mutex (PASSIVE_LEVEL; its owner may take it again).
NTKERNELAPI void KsAcquireDevice(PKSDEVICE device);
NTKERNELAPI void KsReleaseDevice(PKSDEVICE device);
// The KSDEVICE whose FDO this is, or the device a filter belongs to.
NTKERNELAPI PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT functionalDeviceObject);
NTKERNELAPI PKSDEVICE KsGetDevice(PVOID object);
inline PKSDEVICE KsFilterGetDevice(PKSFILTER filter) { return KsGetDevice(filter); }

// A filter's control mutex (PASSIVE_LEVEL; its owner may take it again).
NTKERNELAPI void KsAcquireControl(PVOID object);
NTKERNELAPI void KsReleaseControl(PVOID object);
inline void KsFilterAcquireControl(PKSFILTER filter) { KsAcquireControl(filter); }
inline void KsFilterReleaseControl(PKSFILTER filter) { KsReleaseControl(filter); }

// Adds `item` to the bag; `free` (or ExFreePool when null) runs once when
// the bag's object goes. The same item added twice is one entry.
NTKERNELAPI NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG bag, PVOID item, PFNKSFREE free);

// The filter a request on a filter handle belongs to; null otherwise.
NTKERNELAPI PKSFILTER KsGetFilterFromIrp(PIRP irp);

// Cancelable IRP queues: a list head and a spin lock of the minidriver's,
// linked through the IRP's Tail.Overlay.ListEntry, with the queue's lock kept
// in DriverContext[3] for the cancel routine. The queue must live as long
// as the filter whose requests it holds.
typedef enum { KsListEntryTail = 0, KsListEntryHead = 1 } KSLIST_ENTRY_LOCATION;
typedef enum {
  KsAcquireOnly = 0,
  KsAcquireAndRemove = 1,
  KsAcquireOnlySingleItem = 2,
  KsAcquireAndRemoveOnlySingleItem = 3,
} KSIRP_REMOVAL_OPERATION;
#define KSQUEUE_SPINLOCK_IRP_STORAGE(irp) (*reinterpret_cast<PKSPIN_LOCK *>(&(irp)->Tail.Overlay.DriverContext[3]))

// Adds the IRP at the tail or head and arms its cancel routine (KsCancelRoutine
// when `cancel` is null). An IRP cancelled before its routine was armed is
// cancelled at once. The IRP's filter remembers the queue, so that the
// cleanup of the IRP's file cancels what is still queued of that file.
NTKERNELAPI void KsAddIrpToCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, PIRP irp,
                                           KSLIST_ENTRY_LOCATION location, PDRIVER_CANCEL cancel);
// Takes off the queue the first IRP from the head or tail whose cancel
// routine could still be taken (only the first one for the single-item
// operations); null when there is none. Every operation removes: the
// acquire-only ones, which leave the IRP queued, are not offered.
NTKERNELAPI PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock,
                                                KSLIST_ENTRY_LOCATION location, KSIRP_REMOVAL_OPERATION operation);
// The default cancel routine: releases the cancel spin lock, unlinks the IRP
// under its queue's lock and completes it with STATUS_CANCELLED.
NTKERNELAPI void KsCancelRoutine(PDEVICE_OBJECT device, PIRP irp);
// Completes a request that was pended (IoCompleteRequest, no increment).
NTKERNELAPI void KsCompletePendingRequest(PIRP irp);

typedef BOOLEAN (*PFNKSGENERATEEVENTCALLBACK)(PVOID context, struct _KSEVENT_ENTRY *entry);
// Signals every enabled event of the filter with this set and id (IRQL <=
// DISPATCH_LEVEL). Event data and callbacks are not supported: the caller
// passes 0, null, null.
NTKERNELAPI void KsGenerateEvents(PVOID object, const GUID *eventSet, ULONG eventId, ULONG dataSize, PVOID data,
                                  PFNKSGENERATEEVENTCALLBACK callBack, PVOID callBackContext);

// ---- Run-time filter factories ---------------------------------------------

// KsCreateFilterFactory's create-item flag: the factory goes at the next
// stop of its device (and at its removal).
#define KSCREATE_ITEM_FREEONSTOP 0x00000008

// A filter factory created while the device runs (PASSIVE_LEVEL, under the
// device mutex). Its interfaces are registered for the PDO, one per category
// of the descriptor, with the reference string, and stay disabled until
// KsFilterFactorySetDeviceClassesState. No security descriptor and no sleep
// or wake callbacks are supported: the caller passes nulls.
NTKERNELAPI NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT functionalDeviceObject,
                                           const KSFILTER_DESCRIPTOR *descriptor, PWSTR referenceString,
                                           PVOID securityDescriptor, ULONG createItemFlags, PVOID sleepCallback,
                                           PVOID wakeCallback, PKSFILTERFACTORY *factory);
// Enables or disables every interface of the factory.
NTKERNELAPI NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY factory, BOOLEAN enable);
// The factory's first interface link ("\??\..."), or null without one.
NTKERNELAPI PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY factory);
// The device's create-item header, as ks.sys keeps it at the start of the
// FDO's device extension.
typedef PVOID KSDEVICE_HEADER;
inline KSDEVICE_HEADER KsDeviceHeaderOf(PKSDEVICE device) {
  return *static_cast<KSDEVICE_HEADER *>(device->FunctionalDeviceObject->DeviceExtension);
}
// Frees the create items whose context is `context`: with a filter factory
// as context, the factory is deleted. Its interfaces go at once and the
// device's factory list no longer holds it, so new opens of its reference
// string fail (or reach a factory created again with it, which gets the
// same interface paths); the factory with its bag goes when its last open
// filter closes, at once when none is open.
// STATUS_OBJECT_NAME_NOT_FOUND when no create item has that context.
NTKERNELAPI NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER header, PVOID context);
// KsFreeObjectCreateItemsByContext with the factory as context.
NTKERNELAPI NTSTATUS KsDeleteFilterFactory(PKSFILTERFACTORY factory);

// The device's filter factories, in the order they were created (those of
// the device descriptor first), and the factory after a factory; null at
// the end and for a factory no longer listed. The caller holds the device
// mutex, and takes the next sibling before it frees the factory it stands
// on.
NTKERNELAPI PVOID KsGetFirstChild(PVOID object);
NTKERNELAPI PVOID KsGetNextSibling(PVOID object);
inline PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE device) {
  return static_cast<PKSFILTERFACTORY>(KsGetFirstChild(device));
}
inline PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY factory) {
  return static_cast<PKSFILTERFACTORY>(KsGetNextSibling(factory));
}

// ---- Parents ---------------------------------------------------------------

NTKERNELAPI PKSFILTER KsPinGetParentFilter(PKSPIN pin);
// The pin a request on a pin's handle belongs to; null otherwise.
NTKERNELAPI PKSPIN KsGetPinFromIrp(PIRP irp);
NTKERNELAPI PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER filter);
inline PKSDEVICE KsPinGetDevice(PKSPIN pin) { return KsGetDevice(pin); }
inline PKSDEVICE KsFilterFactoryGetDevice(PKSFILTERFACTORY factory) { return KsGetDevice(factory); }
// A pin's control mutex is its filter's.
inline void KsPinAcquireControl(PKSPIN pin) { KsAcquireControl(pin); }
inline void KsPinReleaseControl(PKSPIN pin) { KsReleaseControl(pin); }

// ---- Processing and stream pointers ----------------------------------------

// Asks for the pin's Process, which runs at DISPATCH_LEVEL, never twice at
// once for a pin (a request while it runs makes the pin's DPC run it again
// once it ends), and
// (KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) only in KSSTATE_RUN. With
// `asynchronous` FALSE, for a pin without KSPIN_FLAG_ASYNCHRONOUS_PROCESSING,
// it runs on the caller's thread before this returns (raised to
// DISPATCH_LEVEL) unless it already runs elsewhere: never ask so from inside
// a lock that Process takes. Otherwise the pin's processing DPC runs it.
NTKERNELAPI void KsPinAttemptProcessing(PKSPIN pin, BOOLEAN asynchronous);
// The pin's processing mutex, held by every running Process: once a caller
// holds it, no Process of the pin runs until it is released (requests
// meanwhile are processed after). PASSIVE_LEVEL; never from Process.
NTKERNELAPI void KsPinAcquireProcessingMutex(PKSPIN pin);
NTKERNELAPI void KsPinReleaseProcessingMutex(PKSPIN pin);

// The leading edge on its frame, locked; null when no frame is at it.
NTKERNELAPI PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN pin, KSSTREAM_POINTER_STATE state);
// A clone at the same place that holds the frame until it is deleted;
// `contextSize` bytes after the clone are its Context.
NTKERNELAPI NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER pointer, PFNKSSTREAMPOINTER cancelCallback,
                                          ULONG contextSize, PKSSTREAM_POINTER *clone);
// Advances both offsets. At the end of the frame's data the pointer leaves
// the frame for the next one; without one it is left on no frame and the
// answer is STATUS_DEVICE_NOT_READY. Advancing the out-offset over a frame
// of a pin with data flow OUT sets that frame's DataUsed to the bytes passed.
NTKERNELAPI NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER pointer, ULONG inUsed, ULONG outUsed,
                                                   BOOLEAN eject);
NTKERNELAPI void KsStreamPointerUnlock(PKSSTREAM_POINTER pointer, BOOLEAN eject);
// Deletes a clone (a frame completes once the leading edge has left it and
// its last clone is deleted, with the status a clone set); on the leading
// edge it only unlocks it.
NTKERNELAPI void KsStreamPointerDelete(PKSSTREAM_POINTER pointer);
NTKERNELAPI PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN pin);
NTKERNELAPI PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER pointer);
NTKERNELAPI void KsStreamPointerSetStatusCode(PKSSTREAM_POINTER pointer, NTSTATUS status);

// The pin's master clock: STATUS_UNSUCCESSFUL when it has none. The
// reference is released with Release.
NTKERNELAPI NTSTATUS KsPinGetReferenceClockInterface(PKSPIN pin, PIKSREFERENCECLOCK *clock);
