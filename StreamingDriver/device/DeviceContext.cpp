/*
 * Per-device context created when the KS device is added and owned by the device's object bag.
 * Init builds the device model, then a stream engine over the model's transport, then a MIDI
 * engine over its ports and the context's MIDI timer, and reads the hardware id. The context is
 * then the sink and listener for model and engine reports, turning them into control-filter events
 * or audio-filter rebuilds through the filter set captured at construction. The destructor
 * releases these objects in the reverse dependency order.
 */
#include "DeviceContext.h"

#include <cstring>
#include <new>

#include "DirectStreamContext.h"
#include "MidiEngine.h"
#include "PoolTags.h"
#include "RuntimeFilterSet.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

// Filter set used by contexts constructed from now on; each context copies the pointer at
// construction.
RuntimeFilterSet runtimeFilters;
FilterSet *driverFilters = &runtimeFilters;

// Zero-fills the block before placement new, so fields the constructor does not set start at zero.
// Returns null when the pool allocation fails.
template <typename Object, typename... Args>
Object *CreateInPool(Args &&...args) {
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(Object), StreamingObjectTag);
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(Object));
  return new (memory) Object(static_cast<Args &&>(args)...);
}

// Nulls the caller's pointer, so a second call, or a call on an object never created, does
// nothing.
template <typename Object>
void DestroyInPool(Object *&object) {
  if (!object) return;
  object->~Object();
  ExFreePoolWithTag(object, StreamingObjectTag);
  object = nullptr;
}

}  // namespace

// Passing null restores the built-in set. Existing contexts keep the set they captured.
void DeviceContext::UseFilterSet(FilterSet *filters) { driverFilters = filters ? filters : &runtimeFilters; }

// 0xFFFFFFFF in wdmVersion_ means not yet queried; GetWdmVersion fills it on first use.
DeviceContext::DeviceContext(PKSDEVICE device)
    : ref_{},
      openCount_(0),
      rebuildPending_(false),
      controlInstances_(nullptr),
      audioFilters_(nullptr),
      midiFilters_(nullptr),
      hardwareId_(nullptr),
      hardwareIdPrefix_(nullptr),
      wdmVersion_(0xFFFFFFFF),
      vendorId_(0),
      productId_(0),
      directDefaultBufferSize_(DirectStreamContext::DefaultBufferSize),
      model_(nullptr),
      engine_(nullptr),
      midi_(nullptr),
      midiTimer_(&ref_, MidiTimerPeriodMs, nullptr, nullptr),
      filters_(driverFilters),
      controlListLock_(0),
      audioListLock_(0),
      midiListLock_(0) {
  ref_.Init(device);
  KeInitializeSpinLock(&controlListLock_);
  KeInitializeSpinLock(&audioListLock_);
  KeInitializeSpinLock(&midiListLock_);
}

// Teardown in the order the engines depend on each other: the stream engine
// and the MIDI engine let go of the model's transport and port manager
// before the model goes; the MIDI timer stops last, waiting for a tick in
// flight.
DeviceContext::~DeviceContext() {
  if (hardwareId_) ExFreePoolWithTag(hardwareId_, DeviceSettingsTag);
  if (hardwareIdPrefix_) ExFreePoolWithTag(hardwareIdPrefix_, DeviceSettingsTag);
  DestroyInPool(engine_);
  DestroyInPool(midi_);
  DestroyInPool(model_);
  midiTimer_.Stop();
  FreeNodes(audioFilters_);
  FreeNodes(midiFilters_);
}

NTSTATUS DeviceContext::Add(PKSDEVICE device) {
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(DeviceContext), StreamingObjectTag);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(memory, 0, sizeof(DeviceContext));
  auto *context = new (memory) DeviceContext(device);
  KsAcquireDevice(device);
  // The device lock is held while the context is added to the bag.
  NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, &DeviceContext::Free);
  KsReleaseDevice(device);
  // The bag did not take the context, so it is destroyed here.
  if (!NT_SUCCESS(status)) {
    Destroy(context);
    return status;
  }
  // From here the bag owns the context: a failing Init leaves it to be
  // freed with the device.
  device->Context = context;
  // A failing Init returns its status. Objects created so far stay set, and the destructor frees
  // them through DestroyInPool's null checks.
  return context->Init();
}

void DeviceContext::Free(PVOID context) { Destroy(static_cast<DeviceContext *>(context)); }

void DeviceContext::Destroy(DeviceContext *context) {
  context->~DeviceContext();
  ExFreePoolWithTag(context, StreamingObjectTag);
}

// The order matters: the stream engine needs the model's transport, and the MIDI engine needs its
// ports. Each failure stops before the objects that depend on the missing one.
NTSTATUS DeviceContext::Init() {
  model_ = CreateInPool<TavraDevice>(&ref_);
  if (!model_) return STATUS_INSUFFICIENT_RESOURCES;
  model_->SetSink(this);
  engine_ = CreateInPool<StreamEngine>(&model_->GetTransport());
  if (!engine_) return STATUS_INSUFFICIENT_RESOURCES;
  engine_->SetListener(this);
  midi_ = CreateInPool<MidiEngine>(&model_->GetMidiPorts(), &midiTimer_);
  if (!midi_) return STATUS_INSUFFICIENT_RESOURCES;
  ReadHardwareId();
  if (GetWdmVersion() == WdmVersion60) filters_->RegisterMediaCategoryNames(*this);
  return STATUS_SUCCESS;
}

// The whole multi-string as the PDO answers it, and its first characters
// (USB\VID_8C3F&PID_C3D7) as the prefix the endpoint names are matched by.
// Without either, both stay null.
void DeviceContext::ReadHardwareId() {
  PDEVICE_OBJECT pdo = ref_.device->PhysicalDeviceObject;
  ULONG length = 0;
  // The size query must fail with STATUS_BUFFER_TOO_SMALL. Any other answer leaves both ids null.
  if (IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &length) != STATUS_BUFFER_TOO_SMALL) return;
  // An extra WCHAR, zeroed with the rest, ends the multi-string in a terminator after the returned
  // bytes.
  auto *id = static_cast<WCHAR *>(ExAllocatePoolWithTag(NonPagedPool, length + sizeof(WCHAR), DeviceSettingsTag));
  if (!id) return;
  std::memset(id, 0, length + sizeof(WCHAR));
  constexpr ULONG prefixBytes = (HardwareIdPrefixChars + 1) * sizeof(WCHAR);
  // The prefix is allocated only if the second query succeeds. Otherwise the id buffer is freed
  // below.
  auto *prefix = NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, length, id, &length))
                     ? static_cast<WCHAR *>(ExAllocatePoolWithTag(NonPagedPool, prefixBytes, DeviceSettingsTag))
                     : nullptr;
  if (!prefix) {
    ExFreePoolWithTag(id, DeviceSettingsTag);
    return;
  }
  std::memset(prefix, 0, prefixBytes);
  // The copy stops at HardwareIdPrefixChars or at the first NUL. The zeroed buffer supplies the
  // terminator.
  for (ULONG i = 0; i < HardwareIdPrefixChars && id[i] != 0; ++i) prefix[i] = id[i];
  hardwareId_ = id;
  hardwareIdPrefix_ = prefix;
}

// Tries version 6.0 first, then 1.0x20, otherwise WdmVersion50. The result is cached.
ULONG DeviceContext::GetWdmVersion() {
  if (wdmVersion_ == 0xFFFFFFFF) {
    if (IoIsWdmVersionAvailable(6, 0))
      wdmVersion_ = WdmVersion60;
    else if (IoIsWdmVersionAvailable(1, 0x20))
      wdmVersion_ = WdmVersion51;
    else
      wdmVersion_ = WdmVersion50;
  }
  return wdmVersion_;
}

void DeviceContext::AddOpenRef() { InterlockedIncrement(&openCount_); }

void DeviceContext::ReleaseOpenRef() { InterlockedDecrement(&openCount_); }

// Acquire load pairs with the interlocked increments and decrements.
LONG DeviceContext::OpenCount() const { return __atomic_load_n(&openCount_, __ATOMIC_ACQUIRE); }

bool DeviceContext::IsDeviceStarted() { return model_ && model_->IsStarted(); }

// An external clock counts as busy even when no stream or pin is active.
bool DeviceContext::IsBusy() {
  return AnyDirectStreamRunning() || AnyAudioPinHoldingRate() || AnyAudioPinStreaming() ||
         (model_ && model_->IsExternalClock());
}

// DeviceModelSink and EngineListener: what the model and the engine report
// becomes the control filter's events.

void DeviceContext::OnClockChanged(const ClockSourceSelection &, ULONG, ULONG) {
  GenerateEvent(KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED);
}

// A format change rebuilds the audio filters rather than raising an event.
void DeviceContext::OnFormatChanged() { filters_->RebuildAudioFilters(*this); }

void DeviceContext::OnDeviceRateChanged() {
  GenerateEvent(KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED);
}

void DeviceContext::OnDeviceStarted() { GenerateEvent(KSEVENTSETID_UsbRequest, KSEVENT_USBREQUEST_DEVICE_RESTARTED); }

void DeviceContext::OnEngineStopped(bool) {
  GenerateEvent(KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED);
}

void DeviceContext::OnEngineRateChanged(ULONG, ULONG rate) {
  // Endpoint formats are updated only when GetWdmVersion reports at least WdmVersion60.
  if (GetWdmVersion() >= WdmVersion60) filters_->UpdateEndpointFormats(*this, rate);
}
