// The kernel interface the driver is written against: names, values and
// 64-bit layouts of the published kernel types and routines, implemented by
// the user-space kernel runtime.
#pragma once

#include <winnt.h>
#include <guiddef.h>
#include <ntstatus.h>
#include <synchapi.h>

// C linkage with default visibility exports each routine under its plain name, so driver code
// binds to it by that name.
#define NTKERNELAPI extern "C" __attribute__((visibility("default")))
#define FASTCALL
#define NTAPI

// Plain reads and writes of variables that another processor writes or
// reads at the same time (flags, counts, time stamps), with acquire and
// release ordering.
inline BOOLEAN ReadBooleanAcquire(BOOLEAN const volatile *source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
// This release store pairs with ReadBooleanAcquire: a thread that reads the new value also sees
// every write made before the store.
inline void WriteBooleanRelease(BOOLEAN volatile *destination, BOOLEAN value) {
  __atomic_store_n(destination, value, __ATOMIC_RELEASE);
}
// These acquire loads pair with the release stores, so data written before the matching store is
// visible after the load.
inline LONG ReadAcquire(LONG const volatile *source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
inline LONG64 ReadAcquire64(LONG64 const volatile *source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
inline void WriteRelease64(LONG64 volatile *destination, LONG64 value) {
  __atomic_store_n(destination, value, __ATOMIC_RELEASE);
}

// IRQL is one byte, and the levels below range from 0 to 15.
typedef UCHAR KIRQL, *PKIRQL;
typedef CHAR KPROCESSOR_MODE;
typedef CHAR CCHAR;
typedef SHORT CSHORT;
typedef LONG KPRIORITY;
typedef ULONG ACCESS_MASK;
// A spin lock is a single pointer-sized word and must be prepared by KeInitializeSpinLock before
// its first use.
typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;
typedef ULONG_PTR KAFFINITY;
typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

// The levels are ordered: PASSIVE 0 < APC 1 < DISPATCH 2 < HIGH 15. So a check for DISPATCH_LEVEL
// or above is a numeric comparison.
#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define HIGH_LEVEL 15

enum _MODE { KernelMode, UserMode, MaximumMode };
typedef enum _MODE MODE;

// These are the only pool types declared, and NonPagedPoolNx has the value 512.
typedef enum _POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 } POOL_TYPE;

// The list is circular and doubly linked, with a head entry that is not an element. An empty head
// points to itself in both directions.
typedef struct _LIST_ENTRY {
  struct _LIST_ENTRY *Flink;
  struct _LIST_ENTRY *Blink;
} LIST_ENTRY, *PLIST_ENTRY;

typedef struct _SINGLE_LIST_ENTRY {
  struct _SINGLE_LIST_ENTRY *Next;
} SINGLE_LIST_ENTRY, *PSINGLE_LIST_ENTRY;

// The head's Flink and Blink both point at itself, which is the condition IsListEmpty tests.
inline void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline BOOLEAN IsListEmpty(const LIST_ENTRY *head) { return head->Flink == head; }
// Links the entry between the current tail and the head with four pointer writes. The entry must
// not already be on a list, or the list it was on is corrupted.
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  entry->Flink = head;
  entry->Blink = head->Blink;
  head->Blink->Flink = entry;
  head->Blink = entry;
}
// The mirror image of InsertTailList: the entry goes between the head and the old first element.
inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  entry->Flink = head->Flink;
  entry->Blink = head;
  head->Flink->Blink = entry;
  head->Flink = entry;
}
// Joins the entry's neighbours and leaves the entry's own pointers unchanged. It returns TRUE when
// the list is now empty, because next == prev only when both are the head. For example, removing E
// from a list holding only E gives next = prev = head.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
  PLIST_ENTRY next = entry->Flink;
  PLIST_ENTRY prev = entry->Blink;
  prev->Flink = next;
  next->Blink = prev;
  return next == prev;
}
// On an empty list, Flink is the head itself, so the head is returned and relinked to itself.
// Callers must test IsListEmpty first.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Flink;
  RemoveEntryList(entry);
  return entry;
}

// Subtracts the field's offset from the field's address. A LIST_ENTRY at offset 16 at address
// 0x1010 yields the record at 0x1000.
#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type *>(reinterpret_cast<PCHAR>(address) - offsetof(type, field)))

// Length and MaximumLength count bytes, not characters, and Buffer needs no terminator. For
// example, "abc" has Length 6.
typedef struct _UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING *PCUNICODE_STRING;

// Two USHORTs, padding and the pointer give 16 bytes.
static_assert(sizeof(UNICODE_STRING) == 16);

// ---- Bug checks, tracing and raised statuses -------------------------------

NTKERNELAPI __attribute__((noreturn)) void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3,
                                                        ULONG_PTR p4);
// The format attribute makes the compiler check the arguments against the printf-style format.
NTKERNELAPI ULONG DbgPrint(PCSTR format, ...) __attribute__((format(printf, 1, 2)));

// What a probe raises and a guarded region catches: the driver writes
// try { ... } catch (const NTSTATUS_EXCEPTION &e) { ... } where Windows code
// would use a structured exception handler, and catches nothing else.
struct NTSTATUS_EXCEPTION {
  // The status carried from ExRaiseStatus to the catch block.
  NTSTATUS Status;
};
// Declared noreturn, so code after the call is unreachable and control resumes only in a catch
// block.
NTKERNELAPI __attribute__((noreturn)) void ExRaiseStatus(NTSTATUS status);

// ---- IRQL and spin locks ---------------------------------------------------

NTKERNELAPI KIRQL KeGetCurrentIrql();
// Stores the level in effect before the raise in *oldIrql, which is the value to hand to
// KeLowerIrql.
NTKERNELAPI void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
NTKERNELAPI void KeLowerIrql(KIRQL newIrql);
NTKERNELAPI KIRQL KeRaiseIrqlToDpcLevel();

// Storage for one acquisition of a queued lock, in the caller's frame. It must stay alive and
// unmoved until the matching release, and OldIrql keeps the level to return to. The nested struct
// is 16 bytes, the KIRQL pads to 24.
typedef struct _KLOCK_QUEUE_HANDLE {
  struct {
    PVOID Next;
    PKSPIN_LOCK Lock;
  } LockQueue;
  KIRQL OldIrql;
} KLOCK_QUEUE_HANDLE, *PKLOCK_QUEUE_HANDLE;

static_assert(sizeof(KLOCK_QUEUE_HANDLE) == 24);

NTKERNELAPI void KeInitializeSpinLock(PKSPIN_LOCK lock);
// Returns the level before the raise, for KeReleaseSpinLock. The KeAcquireSpinLock macro stores
// that value through its oldIrql pointer.
NTKERNELAPI KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK lock);
NTKERNELAPI void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql);
// The AtDpcLevel and FromDpcLevel forms leave IRQL alone, so the caller must already be at
// DISPATCH_LEVEL.
NTKERNELAPI void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
NTKERNELAPI void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);
NTKERNELAPI void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK lock, PKLOCK_QUEUE_HANDLE handle);
NTKERNELAPI void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE handle);
NTKERNELAPI void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK lock, PKLOCK_QUEUE_HANDLE handle);
NTKERNELAPI void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE handle);
#define KeAcquireSpinLock(lock, oldIrql) (*(oldIrql) = KeAcquireSpinLockRaiseToDpc(lock))

// Marks a routine that must run below DISPATCH_LEVEL; the verifier checks it.
NTKERNELAPI void KeVerifyPagedCode(PCSTR routine);
// __func__ passes the name of the enclosing routine, so a report names the routine that ran at too
// high an IRQL.
#define PAGED_CODE() KeVerifyPagedCode(__func__)

// ---- Dispatcher objects ----------------------------------------------------

typedef struct _DISPATCHER_HEADER {
  // The common head of every waitable object: SignalState holds its signalled state and
  // WaitListHead lists its waiters. The four bytes and the LONG take 8 bytes, the list 16, for 24
  // in all.
  UCHAR Type;
  UCHAR Signalling;
  UCHAR Size;
  UCHAR Inserted;
  LONG SignalState;
  LIST_ENTRY WaitListHead;
} DISPATCHER_HEADER;

typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;
// Only these two wait reasons are declared, with the values 0 and 6.
typedef enum _KWAIT_REASON { Executive = 0, UserRequest = 6 } KWAIT_REASON;

typedef struct _KEVENT {
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

struct _KTHREAD;
typedef struct _KTHREAD *PKTHREAD, *PRKTHREAD, *PETHREAD;

// KMUTANT and KMUTEX name one type. OwnerThread records the holder, and the fields total 56 bytes
// with padding.
typedef struct _KMUTANT {
  DISPATCHER_HEADER Header;
  LIST_ENTRY MutantListEntry;
  PKTHREAD OwnerThread;
  BOOLEAN Abandoned;
  UCHAR ApcDisable;
} KMUTANT, KMUTEX, *PKMUTEX, *PRKMUTEX;

struct _KDPC;
// A DPC routine receives the KDPC, its deferred context and the two system arguments.
typedef void KDEFERRED_ROUTINE(struct _KDPC *dpc, PVOID deferredContext, PVOID systemArgument1, PVOID systemArgument2);
typedef KDEFERRED_ROUTINE *PKDEFERRED_ROUTINE;

typedef enum _KDPC_IMPORTANCE { LowImportance, MediumImportance, HighImportance } KDPC_IMPORTANCE;

// Offsets are DpcListEntry 8, ProcessorHistory 16, DeferredRoutine 24, DeferredContext 32, the two
// system arguments 40 and 48, and DpcData 56, for 64 bytes. KeInitializeDpc takes the routine and
// the context that fill those two fields.
typedef struct _KDPC {
  UCHAR Type;
  UCHAR Importance;
  USHORT Number;
  SINGLE_LIST_ENTRY DpcListEntry;
  KAFFINITY ProcessorHistory;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  PVOID DpcData;
} KDPC, *PKDPC, *PRKDPC;

// After the 24-byte header come DueTime at 24, TimerListEntry at 32, Dpc at 48, then Processor and
// Period at 56 and 60, for 64 bytes.
typedef struct _KTIMER {
  DISPATCHER_HEADER Header;
  ULARGE_INTEGER DueTime;
  LIST_ENTRY TimerListEntry;
  PKDPC Dpc;
  ULONG Processor;
  LONG Period;
} KTIMER, *PKTIMER, *PRKTIMER;

static_assert(sizeof(DISPATCHER_HEADER) == 24 && sizeof(KEVENT) == 24);
static_assert(sizeof(KMUTEX) == 56 && sizeof(KDPC) == 64 && sizeof(KTIMER) == 64);

NTKERNELAPI void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the event's previous state as a LONG.
NTKERNELAPI LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
NTKERNELAPI void KeClearEvent(PRKEVENT event);
NTKERNELAPI LONG KeResetEvent(PRKEVENT event);
NTKERNELAPI LONG KeReadStateEvent(PRKEVENT event);

NTKERNELAPI void KeInitializeMutex(PRKMUTEX mutex, ULONG level);
NTKERNELAPI LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
NTKERNELAPI LONG KeReadStateMutex(PRKMUTEX mutex);

// KeWaitForMutexObject is the same routine under a second name, so mutexes and events share one
// wait path.
NTKERNELAPI NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                           PLARGE_INTEGER timeout);
#define KeWaitForMutexObject KeWaitForSingleObject
NTKERNELAPI NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);
NTKERNELAPI void KeStallExecutionProcessor(ULONG microseconds);
NTKERNELAPI PKTHREAD KeGetCurrentThread();

NTKERNELAPI void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context);
NTKERNELAPI BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2);
NTKERNELAPI BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);
NTKERNELAPI void KeSetImportanceDpc(PRKDPC dpc, KDPC_IMPORTANCE importance);
NTKERNELAPI ULONG KeGetCurrentProcessorNumber();
// Returns once every DPC queued before the call has run (PASSIVE_LEVEL).
NTKERNELAPI void KeFlushQueuedDpcs();

// ---- Processor features and extended state ---------------------------------

#define PF_XSAVE_ENABLED 17
// These are the feature numbers accepted by ExIsProcessorFeaturePresent.
#define PF_SSSE3_INSTRUCTIONS_AVAILABLE 36
#define PF_AVX_INSTRUCTIONS_AVAILABLE 39
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40
NTKERNELAPI BOOLEAN ExIsProcessorFeaturePresent(ULONG processorFeature);

// AVX is feature bit 2 of the extended state, so its mask is 1 << 2 = 4. This mask is what
// KeSaveExtendedProcessorState and KernelVerifierExtendedStateUse take.
#define XSTATE_AVX 2
#define XSTATE_MASK_AVX (1ULL << XSTATE_AVX)

typedef struct _XSTATE_CONTEXT {
  ULONG64 Mask;
  ULONG Length;
  ULONG Reserved1;
  PVOID Area;
  PVOID Buffer;
} XSTATE_CONTEXT, *PXSTATE_CONTEXT;

// Prev links a nested save to the one it sits inside, and Thread records the saving thread; these
// are what a restore in reverse order on the same thread relies on. The caller owns this storage
// until the matching restore.
typedef struct _XSTATE_SAVE {
  struct _XSTATE_SAVE *Prev;
  PKTHREAD Thread;
  UCHAR Level;
  XSTATE_CONTEXT XStateContext;
} XSTATE_SAVE, *PXSTATE_SAVE;

// Kernel code may use the extended registers (AVX) only between a save and
// its restore, on one thread, at IRQL <= DISPATCH_LEVEL; saves nest and are
// restored in reverse order.
NTKERNELAPI NTSTATUS KeSaveExtendedProcessorState(ULONG64 mask, PXSTATE_SAVE save);
// Restores the state captured by the save passed in; the innermost open save comes first.
NTKERNELAPI void KeRestoreExtendedProcessorState(PXSTATE_SAVE save);

NTKERNELAPI void KeInitializeTimer(PKTIMER timer);
NTKERNELAPI void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
NTKERNELAPI BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
NTKERNELAPI BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG periodMs, PKDPC dpc);
NTKERNELAPI BOOLEAN KeCancelTimer(PKTIMER timer);
NTKERNELAPI BOOLEAN KeReadStateTimer(PKTIMER timer);

// ---- Clocks ----------------------------------------------------------------

NTKERNELAPI LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency);
NTKERNELAPI void KeQueryTickCount(PLARGE_INTEGER tickCount);
NTKERNELAPI ULONG KeQueryTimeIncrement();
NTKERNELAPI ULONGLONG KeQueryInterruptTime();
NTKERNELAPI void KeQuerySystemTime(PLARGE_INTEGER currentTime);
NTKERNELAPI ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution);

// ---- Pool and contiguous memory --------------------------------------------

NTKERNELAPI PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
// ExFreePoolWithTag takes the tag passed at allocation; ExFreePool takes only the block.
NTKERNELAPI void ExFreePoolWithTag(PVOID p, ULONG tag);
NTKERNELAPI void ExFreePool(PVOID p);
NTKERNELAPI PVOID MmAllocateContiguousMemory(SIZE_T bytes, PHYSICAL_ADDRESS highestAcceptableAddress);
NTKERNELAPI void MmFreeContiguousMemory(PVOID base);

// ROUND_TO_PAGES adds 4095 and clears the low 12 bits: 1 becomes 4096, 4096 stays 4096, 4097
// becomes 8192, and 0 stays 0.
#define PAGE_SIZE 0x1000
#define ROUND_TO_PAGES(size) ((static_cast<ULONG_PTR>(size) + PAGE_SIZE - 1) & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1))

// ---- Objects, devices, drivers ---------------------------------------------

struct _OBJECT_TYPE;
typedef struct _OBJECT_TYPE *POBJECT_TYPE;
// This is a pointer to the type pointer, so callers pass *ExEventObjectType to
// ObReferenceObjectByHandle.
extern "C" __attribute__((visibility("default"))) POBJECT_TYPE *ExEventObjectType;

typedef struct _OBJECT_HANDLE_INFORMATION {
  ULONG HandleAttributes;
  ACCESS_MASK GrantedAccess;
} OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;

// These are access bits for the access mask of ObReferenceObjectByHandle when the handle names an
// event.
#define EVENT_QUERY_STATE 0x0001
#define EVENT_MODIFY_STATE 0x0002

// On success, *object holds a referenced object, which the caller releases with
// ObDereferenceObject.
NTKERNELAPI NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type,
                                               KPROCESSOR_MODE mode, PVOID *object, POBJECT_HANDLE_INFORMATION info);
NTKERNELAPI void ObfReferenceObject(PVOID object);
NTKERNELAPI void ObfDereferenceObject(PVOID object);
#define ObReferenceObject ObfReferenceObject
#define ObDereferenceObject ObfDereferenceObject

typedef enum _POWER_ACTION {
  PowerActionNone,
  PowerActionReserved,
  PowerActionSleep,
  PowerActionHibernate,
  PowerActionShutdown,
  PowerActionShutdownReset,
  PowerActionShutdownOff,
  PowerActionWarmEject
} POWER_ACTION;

// The resources a start hands the driver; no device here has any.
struct _CM_RESOURCE_LIST;
typedef struct _CM_RESOURCE_LIST *PCM_RESOURCE_LIST;

struct _IRP;
struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;

// Routines of this type go in DRIVER_OBJECT::MajorFunction, one per IRP_MJ code.
typedef NTSTATUS DRIVER_DISPATCH(struct _DEVICE_OBJECT *device, struct _IRP *irp);
typedef DRIVER_DISPATCH *PDRIVER_DISPATCH;
typedef void DRIVER_UNLOAD(struct _DRIVER_OBJECT *driver);
typedef DRIVER_UNLOAD *PDRIVER_UNLOAD;
typedef NTSTATUS DRIVER_ADD_DEVICE(struct _DRIVER_OBJECT *driver, struct _DEVICE_OBJECT *pdo);
typedef DRIVER_ADD_DEVICE *PDRIVER_ADD_DEVICE;

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
// The highest code is IRP_MJ_PNP, 0x1b, so MajorFunction has 28 entries, indexed 0 through 0x1b.
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

// Plug and Play minor functions (IRP_MJ_PNP).
#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_DEVICE_RELATIONS 0x07
#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_QUERY_ID 0x13
#define IRP_MN_SURPRISE_REMOVAL 0x17

// Power minor functions (IRP_MJ_POWER).
#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

typedef enum _SYSTEM_POWER_STATE {
  PowerSystemUnspecified,
  PowerSystemWorking,
  PowerSystemSleeping1,
  PowerSystemSleeping2,
  PowerSystemSleeping3,
  PowerSystemHibernate,
  PowerSystemShutdown,
  PowerSystemMaximum
} SYSTEM_POWER_STATE, *PSYSTEM_POWER_STATE;

typedef enum _DEVICE_POWER_STATE {
  PowerDeviceUnspecified,
  PowerDeviceD0,
  PowerDeviceD1,
  PowerDeviceD2,
  PowerDeviceD3,
  PowerDeviceMaximum
} DEVICE_POWER_STATE, *PDEVICE_POWER_STATE;

// This tells which member of POWER_STATE a power request carries.
typedef enum _POWER_STATE_TYPE { SystemPowerState, DevicePowerState } POWER_STATE_TYPE;

// Both members are enums of the same size, so the union is 4 bytes, and Power.Type in the stack
// location selects the valid member.
typedef union _POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
} POWER_STATE;

typedef enum _BUS_QUERY_ID_TYPE {
  BusQueryDeviceID,
  BusQueryHardwareIDs,
  BusQueryCompatibleIDs,
  BusQueryInstanceID,
  BusQueryDeviceSerialNumber,
  BusQueryContainerID
} BUS_QUERY_ID_TYPE;

// What the bus reports of a device (IRP_MN_QUERY_CAPABILITIES); function
// drivers add to it on the way back up.
typedef struct _DEVICE_CAPABILITIES {
  // Size and Version come first. All 32 flag bits (23 named, 9 reserved) share the ULONG at offset
  // 4, which leaves Address at 8, UINumber at 12 and DeviceState at 16.
  USHORT Size;
  USHORT Version;
  ULONG DeviceD1 : 1;
  ULONG DeviceD2 : 1;
  ULONG LockSupported : 1;
  ULONG EjectSupported : 1;
  ULONG Removable : 1;
  ULONG DockDevice : 1;
  ULONG UniqueID : 1;
  ULONG SilentInstall : 1;
  ULONG RawDeviceOK : 1;
  ULONG SurpriseRemovalOK : 1;
  ULONG WakeFromD0 : 1;
  ULONG WakeFromD1 : 1;
  ULONG WakeFromD2 : 1;
  ULONG WakeFromD3 : 1;
  ULONG HardwareDisabled : 1;
  ULONG NonDynamic : 1;
  ULONG WarmEjectSupported : 1;
  ULONG NoDisplayInUI : 1;
  ULONG Reserved1 : 1;
  ULONG WakeFromInterrupt : 1;
  ULONG SecureDevice : 1;
  ULONG ChildOfVgaEnabledBridge : 1;
  ULONG DecodeIoOnBoot : 1;
  ULONG Reserved : 9;
  ULONG Address;
  ULONG UINumber;
  // Indexed by SYSTEM_POWER_STATE: PowerSystemMaximum is 7, so the array has 7 entries (28 bytes),
  // which puts SystemWake at 44 and ends the struct at 64.
  DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
  SYSTEM_POWER_STATE SystemWake;
  DEVICE_POWER_STATE DeviceWake;
  ULONG D1Latency;
  ULONG D2Latency;
  ULONG D3Latency;
} DEVICE_CAPABILITIES, *PDEVICE_CAPABILITIES;

static_assert(sizeof(DEVICE_CAPABILITIES) == 64 && offsetof(DEVICE_CAPABILITIES, Address) == 8 &&
              offsetof(DEVICE_CAPABILITIES, DeviceState) == 16);

// Device properties the PnP manager keeps for a physical device object.
typedef enum _DEVICE_REGISTRY_PROPERTY {
  DevicePropertyDeviceDescription = 0,
  DevicePropertyHardwareID = 1,
  DevicePropertyCompatibleIDs = 2,
} DEVICE_REGISTRY_PROPERTY;

typedef struct _DRIVER_EXTENSION {
  struct _DRIVER_OBJECT *DriverObject;
  // The routine called with the driver object and the physical device object for each new device.
  PDRIVER_ADD_DEVICE AddDevice;
  ULONG Count;
  UNICODE_STRING ServiceKeyName;
} DRIVER_EXTENSION, *PDRIVER_EXTENSION;

// MajorFunction holds one dispatch routine per IRP_MJ code. DriverUnload runs when the driver
// unloads.
typedef struct _DRIVER_OBJECT {
  CSHORT Type;
  CSHORT Size;
  struct _DEVICE_OBJECT *DeviceObject;
  ULONG Flags;
  PVOID DriverStart;
  ULONG DriverSize;
  PVOID DriverSection;
  PDRIVER_EXTENSION DriverExtension;
  UNICODE_STRING DriverName;
  PUNICODE_STRING HardwareDatabase;
  PVOID FastIoDispatch;
  PVOID DriverInit;
  PVOID DriverStartIo;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

// DeviceExtension points at the extensionSize bytes requested from IoCreateDevice. AttachedDevice
// is the device above this one in its stack. StackSize is the number of stack locations an IRP
// sent here needs.
typedef struct _DEVICE_OBJECT {
  CSHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  PDRIVER_OBJECT DriverObject;
  struct _DEVICE_OBJECT *NextDevice;
  struct _DEVICE_OBJECT *AttachedDevice;
  struct _IRP *CurrentIrp;
  PVOID Timer;
  ULONG Flags;
  ULONG Characteristics;
  PVOID Vpb;
  PVOID DeviceExtension;
  ULONG DeviceType;
  CCHAR StackSize;
} DEVICE_OBJECT, *PDEVICE_OBJECT;

#define DO_BUFFERED_IO 0x00000004
#define DO_DIRECT_IO 0x00000010
#define DO_DEVICE_INITIALIZING 0x00000080
#define DO_POWER_PAGABLE 0x00002000
#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_KS 0x0000002f

NTKERNELAPI NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, ULONG deviceType,
                                    ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT *device);
NTKERNELAPI void IoDeleteDevice(PDEVICE_OBJECT device);
// Returns the device that was at the top of the target's stack before the attach. The new device
// sends requests down to that device.
NTKERNELAPI PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
NTKERNELAPI void IoDetachDevice(PDEVICE_OBJECT target);
// The highest device of the stack `device` belongs to: where a request for
// the stack goes first.
NTKERNELAPI PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device);

NTKERNELAPI BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor);
// Answers a physical device object's property as the bus reported it;
// STATUS_BUFFER_TOO_SMALL with the length in *resultLength when the buffer
// (or a null one) is too small.
NTKERNELAPI NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT device, DEVICE_REGISTRY_PROPERTY property, ULONG bufferLength,
                                         PVOID propertyBuffer, PULONG resultLength);

// The kernel's side of an open handle: IRP_MJ_CREATE, CLEANUP, CLOSE and
// every request on the handle carry it in their stack location.
typedef struct _FILE_OBJECT {
  // The struct is 0xD8 bytes, with FsContext at 0x18 and FsContext2 after it. These two fields are
  // where a driver keeps per-handle data from IRP_MJ_CREATE until IRP_MJ_CLOSE.
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject;
  PVOID Vpb;
  PVOID FsContext;
  PVOID FsContext2;
  PVOID SectionObjectPointer;
  PVOID PrivateCacheMap;
  NTSTATUS FinalStatus;
  struct _FILE_OBJECT *RelatedFileObject;
  BOOLEAN LockOperation;
  BOOLEAN DeletePending;
  BOOLEAN ReadAccess;
  BOOLEAN WriteAccess;
  BOOLEAN DeleteAccess;
  BOOLEAN SharedRead;
  BOOLEAN SharedWrite;
  BOOLEAN SharedDelete;
  ULONG Flags;
  UNICODE_STRING FileName;
  LARGE_INTEGER CurrentByteOffset;
  ULONG Waiters;
  ULONG Busy;
  PVOID LastLock;
  KEVENT Lock;
  KEVENT Event;
  PVOID CompletionContext;
  KSPIN_LOCK IrpListLock;
  LIST_ENTRY IrpList;
  PVOID FileObjectExtension;
} FILE_OBJECT, *PFILE_OBJECT;

static_assert(sizeof(FILE_OBJECT) == 0xD8 && offsetof(FILE_OBJECT, FsContext) == 0x18 &&
              offsetof(FILE_OBJECT, FileName) == 0x58 && offsetof(FILE_OBJECT, IrpList) == 0xC0);

#define FO_SYNCHRONOUS_IO 0x00000002

// Device interfaces: a symbolic link per (device, category, reference
// string), visible to user mode while enabled.
NTKERNELAPI NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT device, const GUID *category,
                                               PUNICODE_STRING referenceString, PUNICODE_STRING symbolicLinkName);
// Enabling or disabling an interface by the link name that IoRegisterDeviceInterface returned.
NTKERNELAPI NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable);
NTKERNELAPI void RtlFreeUnicodeString(PUNICODE_STRING string);

// ---- Work items ------------------------------------------------------------

struct _IO_WORKITEM;
typedef struct _IO_WORKITEM *PIO_WORKITEM;
// A work item routine receives the device the item was allocated for and the context given to
// IoQueueWorkItem.
typedef void IO_WORKITEM_ROUTINE(PDEVICE_OBJECT device, PVOID context);
typedef IO_WORKITEM_ROUTINE *PIO_WORKITEM_ROUTINE;
typedef enum _WORK_QUEUE_TYPE { CriticalWorkQueue, DelayedWorkQueue, HyperCriticalWorkQueue } WORK_QUEUE_TYPE;

NTKERNELAPI PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device);
NTKERNELAPI void IoFreeWorkItem(PIO_WORKITEM item);
NTKERNELAPI void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queue, PVOID context);

// ---- Remove locks ----------------------------------------------------------

typedef struct _IO_REMOVE_LOCK_COMMON_BLOCK {
  // Removed, three padding bytes and IoCount take 8 bytes, and the 24-byte event brings the lock
  // to 32.
  BOOLEAN Removed;
  BOOLEAN Reserved[3];
  LONG IoCount;
  KEVENT RemoveEvent;
} IO_REMOVE_LOCK_COMMON_BLOCK;

typedef struct _IO_REMOVE_LOCK {
  IO_REMOVE_LOCK_COMMON_BLOCK Common;
} IO_REMOVE_LOCK, *PIO_REMOVE_LOCK;

static_assert(sizeof(IO_REMOVE_LOCK) == 32);

NTKERNELAPI void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes,
                                          ULONG highWatermark, ULONG removeLockSize);
NTKERNELAPI NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK lock, PVOID tag, PCSTR file, ULONG line,
                                           ULONG removeLockSize);
NTKERNELAPI void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK lock, PVOID tag, ULONG removeLockSize);
NTKERNELAPI void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK lock, PVOID tag, ULONG removeLockSize);
// Each macro passes the size of the lock as the caller compiled it. The acquire macro also passes
// the file and line of the call site.
#define IoInitializeRemoveLock(lock, tag, minutes, hwm) \
  IoInitializeRemoveLockEx(lock, tag, minutes, hwm, sizeof(IO_REMOVE_LOCK))
#define IoAcquireRemoveLock(lock, tag) IoAcquireRemoveLockEx(lock, tag, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLock(lock, tag) IoReleaseRemoveLockEx(lock, tag, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLockAndWait(lock, tag) IoReleaseRemoveLockAndWaitEx(lock, tag, sizeof(IO_REMOVE_LOCK))

// ---- MDLs ------------------------------------------------------------------

typedef struct _MDL {
  // Offsets are Size 8, MdlFlags 10, Process 16, MappedSystemVa 24, StartVa 32, ByteCount 40 and
  // ByteOffset 44, for 48 bytes.
  struct _MDL *Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PVOID Process;
  PVOID MappedSystemVa;
  PVOID StartVa;
  ULONG ByteCount;
  ULONG ByteOffset;
} MDL, *PMDL;

static_assert(sizeof(MDL) == 48);

// MdlFlags bits. MmGetSystemAddressForMdlSafe trusts MappedSystemVa only when one of the first or
// third bit is set.
#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004

typedef enum _LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess } LOCK_OPERATION;
typedef enum _MEMORY_CACHING_TYPE { MmNonCached, MmCached, MmWriteCombined } MEMORY_CACHING_TYPE;
typedef enum _MM_PAGE_PRIORITY { LowPagePriority, NormalPagePriority = 16, HighPagePriority = 32 } MM_PAGE_PRIORITY;

NTKERNELAPI PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                               struct _IRP *irp);
NTKERNELAPI void IoFreeMdl(PMDL mdl);
NTKERNELAPI void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation);
NTKERNELAPI void MmUnlockPages(PMDL mdl);
NTKERNELAPI void MmBuildMdlForNonPagedPool(PMDL mdl);
NTKERNELAPI PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cache,
                                               PVOID requestedAddress, ULONG bugCheckOnFailure, ULONG priority);
NTKERNELAPI void MmUnmapLockedPages(PVOID base, PMDL mdl);
// Returns the existing system address when the MDL is already mapped or describes nonpaged pool.
// Otherwise it maps the pages cached, with no bug check on failure, through
// MmMapLockedPagesSpecifyCache.
inline PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
  if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return mdl->MappedSystemVa;
  return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}
// Describes a buffer in caller-provided MDL storage (the stand-in's MDLs
// carry no page array, so Size is always sizeof(MDL)).
inline void MmInitializeMdl(PMDL mdl, PVOID baseVa, SIZE_T length) {
  // The address is split at the page boundary: 0x12345 gives StartVa 0x12000 and ByteOffset 0x345.
  // The length is truncated to a ULONG, and MdlFlags is cleared, so no mapping is assumed until a
  // later call sets a flag.
  auto address = reinterpret_cast<ULONG_PTR>(baseVa);
  mdl->Next = nullptr;
  mdl->Size = sizeof(MDL);
  mdl->MdlFlags = 0;
  mdl->StartVa = reinterpret_cast<PVOID>(address & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1));
  mdl->ByteOffset = static_cast<ULONG>(address & (PAGE_SIZE - 1));
  mdl->ByteCount = static_cast<ULONG>(length);
}
// Reverses the split made by MmInitializeMdl: 0x12000 + 0x345 gives 0x12345 again.
inline PVOID MmGetMdlVirtualAddress(const MDL *mdl) { return static_cast<PCHAR>(mdl->StartVa) + mdl->ByteOffset; }
inline ULONG MmGetMdlByteCount(const MDL *mdl) { return mdl->ByteCount; }

// ---- IRPs ------------------------------------------------------------------

typedef struct _IO_STATUS_BLOCK {
  // Status and Pointer share the first 8 bytes. Information follows at offset 8.
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

// A completion routine receives the device, the IRP and the context that IoSetCompletionRoutine
// stored with it.
typedef NTSTATUS IO_COMPLETION_ROUTINE(PDEVICE_OBJECT device, struct _IRP *irp, PVOID context);
typedef IO_COMPLETION_ROUTINE *PIO_COMPLETION_ROUTINE;
typedef void DRIVER_CANCEL(PDEVICE_OBJECT device, struct _IRP *irp);
typedef DRIVER_CANCEL *PDRIVER_CANCEL;

// The common head of a queried interface table: USB_BUS_INTERFACE_USBDI_V1 starts with the same
// five fields.
typedef struct _INTERFACE {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  void (*InterfaceReference)(PVOID context);
  void (*InterfaceDereference)(PVOID context);
} INTERFACE, *PINTERFACE;

// The four leading bytes are followed, at offset 8, by the 32-byte parameter union. DeviceObject
// then sits at 40, FileObject at 48, CompletionRoutine at 56 and Context at 64, for 72 bytes.
typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      PCM_RESOURCE_LIST AllocatedResources;
      PCM_RESOURCE_LIST AllocatedResourcesTranslated;
    } StartDevice;
    struct {
      const GUID *InterfaceType;
      USHORT Size;
      USHORT Version;
      PINTERFACE Interface;
      PVOID InterfaceSpecificData;
    } QueryInterface;
    struct {
      PDEVICE_CAPABILITIES Capabilities;
    } DeviceCapabilities;
    struct {
      BUS_QUERY_ID_TYPE IdType;
    } QueryId;
    struct {
      ULONG SystemContext;
      // alignas(8) puts each power field in its own 8-byte slot: Type at 16, State at 24 and
      // ShutdownType at 32, as the assert below checks.
      alignas(8) POWER_STATE_TYPE Type;
      alignas(8) POWER_STATE State;
      alignas(8) ULONG ShutdownType;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PVOID FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

static_assert(sizeof(IO_STACK_LOCATION) == 72 && offsetof(IO_STACK_LOCATION, Parameters.Power.Type) == 16 &&
              offsetof(IO_STACK_LOCATION, Parameters.Power.State) == 24);

// These are bits of a stack location's Control byte: one marks the location as pending, and the
// other three say when its completion routine runs.
#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

// The stack locations form an array in the same allocation, sized by IoSizeOfIrp.
// CurrentStackLocation points into that array, and the next lower driver's location is the one
// before it, at current - 1.
typedef struct _IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    struct _IRP *MasterIrp;
    PVOID SystemBuffer;
  } AssociatedIrp;
  LIST_ENTRY ThreadListEntry;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  CHAR CurrentLocation;
  BOOLEAN Cancel;
  KIRQL CancelIrql;
  CCHAR ApcEnvironment;
  UCHAR AllocationFlags;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PVOID Overlay[2];
  PDRIVER_CANCEL CancelRoutine;
  PVOID UserBuffer;
  union {
    struct {
      PVOID DriverContext[4];
      PETHREAD Thread;
      PCHAR AuxiliaryBuffer;
      LIST_ENTRY ListEntry;
      PIO_STACK_LOCATION CurrentStackLocation;
      PVOID OriginalFileObject;
    } Overlay;
  } Tail;
} IRP, *PIRP;

NTKERNELAPI PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
NTKERNELAPI void IoFreeIrp(PIRP irp);
NTKERNELAPI void IoReuseIrp(PIRP irp, NTSTATUS status);
NTKERNELAPI void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize);
// Adds one 72-byte location per stack level: stackSize 3 gives sizeof(IRP) + 216. The total must
// fit in a USHORT.
inline USHORT IoSizeOfIrp(CCHAR stackSize) {
  return static_cast<USHORT>(sizeof(IRP) + stackSize * sizeof(IO_STACK_LOCATION));
}
NTKERNELAPI NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp);
NTKERNELAPI void IofCompleteRequest(PIRP irp, CCHAR priorityBoost);
#define IoCallDriver IofCallDriver
#define IoCompleteRequest IofCompleteRequest
#define IO_NO_INCREMENT 0
#define EVENT_INCREMENT 1
NTKERNELAPI BOOLEAN IoCancelIrp(PIRP irp);
NTKERNELAPI void IoAcquireCancelSpinLock(PKIRQL irql);
NTKERNELAPI void IoReleaseCancelSpinLock(KIRQL irql);
NTKERNELAPI BOOLEAN IoIs32bitProcess(PIRP irp);
NTKERNELAPI PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID inputBuffer,
                                               ULONG inputLength, PVOID outputBuffer, ULONG outputLength,
                                               BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK ioStatus);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }
// Moves the current location back up by one. The step down made when the IRP is passed on then
// lands on this same location, so the lower driver sees the parameters this driver received.
inline void IoSkipCurrentIrpStackLocation(PIRP irp) {
  irp->CurrentLocation++;
  irp->Tail.Overlay.CurrentStackLocation++;
}
// Moves the current location one step down.
inline void IoSetNextIrpStackLocation(PIRP irp) {
  irp->CurrentLocation--;
  irp->Tail.Overlay.CurrentStackLocation--;
}
// Copies every field of the current location into the next one. It then clears the completion
// routine, the context and Control, so nothing of this driver's location carries down.
// IoSetCompletionRoutine must come after this copy, because the copy would erase it.
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  *next = *current;
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}
// Sets SL_PENDING_RETURNED in the current location's Control byte.
inline void IoMarkIrpPending(PIRP irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }
// Writes into the next location and clears its Control before setting bits, which also drops any
// pending flag left there. With all three TRUE, Control becomes 0x40 | 0x80 | 0x20 = 0xE0.
inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN onSuccess,
                                   BOOLEAN onError, BOOLEAN onCancel) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  next->Control = 0;
  if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (onError) next->Control |= SL_INVOKE_ON_ERROR;
  if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}
// An atomic exchange that returns the previous routine. Of two threads racing to clear the
// routine, only one can receive the non-null value.
inline PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
  return reinterpret_cast<PDRIVER_CANCEL>(InterlockedExchangePointer(
      reinterpret_cast<PVOID volatile *>(&irp->CancelRoutine), reinterpret_cast<PVOID>(routine)));
}

// Packs device type, access, function and method into one code. For example, type 0x22, function
// 0x800, METHOD_BUFFERED and FILE_ANY_ACCESS give 0x220000 | 0x2000 = 0x222000.
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 1
#define FILE_WRITE_ACCESS 2

// ---- Registry --------------------------------------------------------------

typedef struct _OBJECT_ATTRIBUTES {
  // Offsets are RootDirectory 8, ObjectName 16, Attributes 24, SecurityDescriptor 32 and
  // SecurityQualityOfService 40, for 48 bytes.
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

static_assert(sizeof(OBJECT_ATTRIBUTES) == 48);

#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_KERNEL_HANDLE 0x00000200

// Fills every field and sets Length to the struct size. SecurityQualityOfService is always null
// here.
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags,
                                       HANDLE root, PVOID security) {
  attributes->Length = sizeof(OBJECT_ATTRIBUTES);
  attributes->RootDirectory = root;
  attributes->ObjectName = name;
  attributes->Attributes = flags;
  attributes->SecurityDescriptor = security;
  attributes->SecurityQualityOfService = nullptr;
}

typedef enum _KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation,
  KeyValueFullInformation,
  KeyValuePartialInformation
} KEY_VALUE_INFORMATION_CLASS;

// NameLength and DataLength count bytes. Name starts at 20, and the data sits DataOffset bytes
// from the start of the struct, not from Name.
typedef struct _KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;
  ULONG DataLength;
  ULONG NameLength;
  WCHAR Name[1];
} KEY_VALUE_FULL_INFORMATION, *PKEY_VALUE_FULL_INFORMATION;

static_assert(offsetof(KEY_VALUE_FULL_INFORMATION, Name) == 20);

typedef enum _KEY_INFORMATION_CLASS { KeyBasicInformation = 0 } KEY_INFORMATION_CLASS;

// NameLength counts bytes, and Name starts at offset 16, after the 8-byte time and the two ULONGs.
typedef struct _KEY_BASIC_INFORMATION {
  LARGE_INTEGER LastWriteTime;
  ULONG TitleIndex;
  ULONG NameLength;
  WCHAR Name[1];
} KEY_BASIC_INFORMATION, *PKEY_BASIC_INFORMATION;

static_assert(offsetof(KEY_BASIC_INFORMATION, Name) == 16);

// Paths are absolute (\Registry\Machine\..., \Registry\User\...) or
// relative to an open key; names compare without case. Handles are kernel
// handles, closed with ZwClose.
NTKERNELAPI NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
// Creates only the last level of the path: a missing parent is
// STATUS_OBJECT_NAME_NOT_FOUND.
NTKERNELAPI NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG titleIndex,
                                 PUNICODE_STRING keyClass, ULONG createOptions, PULONG disposition);
// KeyValueFullInformation only. A buffer too short for the fixed part is
// STATUS_BUFFER_TOO_SMALL, one too short for name and data
// STATUS_BUFFER_OVERFLOW (the fixed part written); both set *resultLength to
// the whole length.
NTKERNELAPI NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS infoClass,
                                     PVOID information, ULONG length, PULONG resultLength);
NTKERNELAPI NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                                   ULONG dataSize);
NTKERNELAPI NTSTATUS ZwClose(HANDLE handle);
// The index-th subkey of the key, in the registry's order (upper-cased
// names compared); KeyBasicInformation only (the write time is 0).
// STATUS_NO_MORE_ENTRIES past the last subkey; a buffer too short for the
// fixed part is STATUS_BUFFER_TOO_SMALL, one too short for the name
// STATUS_BUFFER_OVERFLOW (the fixed part written); both set *resultLength.
NTKERNELAPI NTSTATUS ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS infoClass, PVOID information,
                                    ULONG length, PULONG resultLength);

// The Rtl registry helpers, relative to RTL_REGISTRY_ABSOLUTE (the path is
// a whole \Registry\... path) or RTL_REGISTRY_CONTROL
// (\Registry\Machine\System\CurrentControlSet\Control, then the path).
#define RTL_REGISTRY_ABSOLUTE 0
// With RTL_REGISTRY_CONTROL the path is appended below the Control key; with RTL_REGISTRY_ABSOLUTE
// it is used whole.
#define RTL_REGISTRY_CONTROL 2

// Writes one value; the key's last level is created when missing, a
// missing parent is STATUS_OBJECT_NAME_NOT_FOUND.
NTKERNELAPI NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType,
                                           PVOID valueData, ULONG valueLength);

// The callback form of a query table entry. RtlQueryRegistryValues does not support it: it accepts
// only RTL_QUERY_REGISTRY_DIRECT entries.
typedef NTSTATUS (*PRTL_QUERY_REGISTRY_ROUTINE)(PWSTR valueName, ULONG valueType, PVOID valueData,
                                                ULONG valueLength, PVOID context, PVOID entryContext);

// Offsets are Flags 8, Name 16, EntryContext 24, DefaultType 32, DefaultData 40 and DefaultLength
// 48, for 56 bytes.
typedef struct _RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
} RTL_QUERY_REGISTRY_TABLE, *PRTL_QUERY_REGISTRY_TABLE;

static_assert(sizeof(RTL_QUERY_REGISTRY_TABLE) == 56);

#define RTL_QUERY_REGISTRY_DIRECT 0x00000020

// Reads the named values of one key into the table's entries, which end
// with an entry whose QueryRoutine and Name are null. Only
// RTL_QUERY_REGISTRY_DIRECT entries without defaults are supported (others
// are STATUS_INVALID_PARAMETER). A missing value is skipped. A REG_SZ or
// REG_EXPAND_SZ goes into the UNICODE_STRING EntryContext names (terminated
// when there is room; STATUS_BUFFER_TOO_SMALL when it does not fit). Other
// data of at most 4 bytes goes to EntryContext itself; longer data into a
// buffer whose first LONG gives its size: when positive, the buffer
// receives the length, the type, then the data; when negative, the data
// alone; STATUS_BUFFER_TOO_SMALL when it does not fit. A missing key is
// STATUS_OBJECT_NAME_NOT_FOUND.
NTKERNELAPI NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable,
                                            PVOID context, PVOID environment);
// The parameters key of a device interface (its link as
// IoRegisterDeviceInterface gave it), created when missing, where Windows
// keeps it: below HKLM\System\CurrentControlSet\Control\DeviceClasses,
// {category}, then ##?#<instance>#{category}, then #<reference>, then
// "Device Parameters". Closed with ZwClose.
NTKERNELAPI NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING symbolicLinkName, ACCESS_MASK access,
                                                      PHANDLE key);
