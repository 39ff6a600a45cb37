/*
 * Finds the device's factories by walking its child filter factories and telling audio from MIDI
 * ones by the reference GUID of their descriptor. For audio factories, the descriptor set in the
 * factory's Context carries a claimed flag. A rebuild reads the engine's capabilities record and
 * runs the plan, which hands each wanted definition through FactoryUpdater to UpdateFilterFactory;
 * that call reuses an unclaimed matching factory or creates a new one. Requests made below
 * DISPATCH_LEVEL run inline. At DISPATCH_LEVEL they are queued as deferred work, and a finish
 * routine clears the pending flag or frees the work block.
 */
#include "RuntimeFilterSet.h"

#include "AudioFilterDescriptorSet.h"
#include "AudioFilterFactory.h"
#include "AudioFilterPlan.h"
#include "DeferredWork.h"
#include "DeviceContext.h"
#include "EndpointFormats.h"
#include "MediaCategories.h"
#include "MidiEngine.h"
#include "MidiFilterFactory.h"
#include "PoolTags.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

// The audio factory's descriptor set, or null for another factory.
AudioFilterDescriptorSet *AudioSetOf(PKSFILTERFACTORY factory) {
  // The Context is cast to an audio set only after the reference GUID matches.
  const GUID *reference = factory->FilterDescriptor->ReferenceGuid;
  if (reference == nullptr || *reference != AudioFilterDescriptorSet::Reference()) return nullptr;
  return static_cast<AudioFilterDescriptorSet *>(factory->Context);
}

// Names are compared through the reference strings they produce, so two friendly names that map to
// the same string count as the same. The loop stops at the first difference or at the end of the
// first string. The result is true only when both strings end together.
bool SameName(const AudioFilterDefinition &a, const AudioFilterDefinition &b) {
  WCHAR first[AudioFilterFactory::ReferenceChars + 1];
  WCHAR second[AudioFilterFactory::ReferenceChars + 1];
  AudioFilterFactory::MakeReferenceString(a.friendlyName, first);
  AudioFilterFactory::MakeReferenceString(b.friendlyName, second);
  ULONG i = 0;
  while (first[i] != 0 && first[i] == second[i]) ++i;
  return first[i] == second[i];
}

// This tells factories from the device descriptor, which are created with the device, apart from
// run-time ones. A device with no descriptor has none.
bool IsDeviceFactory(PKSDEVICE device, PKSFILTERFACTORY factory) {
  const KSDEVICE_DESCRIPTOR *descriptor = device->Descriptor;
  for (ULONG i = 0; descriptor != nullptr && i < descriptor->FilterDescriptorsCount; ++i)
    if (descriptor->FilterDescriptors[i] == factory->FilterDescriptor) return true;
  return false;
}

class FactoryUpdater final : public AudioFilterPlan::Sink {
 public:
  explicit FactoryUpdater(DeviceContext &context) : context_(context) {}
  void Want(const AudioFilterDefinition &definition) override {
    RuntimeFilterSet::UpdateFilterFactory(context_, definition);
  }

 private:
  DeviceContext &context_;
};

// Serves both the inline and the deferred path. It reads the capabilities when it runs, so a
// queued rebuild uses the record current at that time.
void RebuildNow(PVOID argument) {
  auto &context = *static_cast<DeviceContext *>(argument);
  CapabilitiesRecord record;
  context.Engine()->GetCapabilities(&record);
  RuntimeFilterSet::Rebuild(context, record);
}

// Creates the MIDI factories of the port record, except one whose name a
// listed MIDI factory has already (a start without a stop before it).
class MidiFactoryCreator final : public MidiFilterFactory::Sink {
 public:
  explicit MidiFactoryCreator(DeviceContext &context) : context_(context) {}
  // A MIDI factory counts as present when its set has the same direction, input port and output
  // port. Factories whose Context is null are skipped.
  void Want(const MidiFilterFactory::Plan &plan) override {
    PKSDEVICE device = context_.Device();
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
      const GUID *reference = factory->FilterDescriptor->ReferenceGuid;
      if (reference == nullptr || *reference != MidiFilterDescriptorSet::Reference()) continue;
      auto *set = static_cast<MidiFilterDescriptorSet *>(factory->Context);
      if (set != nullptr && set->direction == plan.direction && set->inputPort == plan.inputPort &&
          set->outputPort == plan.outputPort)
        return;
    }
    MidiFilterFactory::CreateAll(context_, plan.direction, plan.inputPort, plan.outputPort, plan.name);
  }

 private:
  DeviceContext &context_;
};

void RebuildFinished(PVOID argument) { static_cast<DeviceContext *>(argument)->SetRebuildPending(false); }

struct EndpointWork {
  DeviceContext *context;
  ULONG rate;
};

// The rate is fixed when the work is queued, but the hardware id prefix is read when the work
// runs.
void RewriteNow(PVOID argument) {
  auto *work = static_cast<EndpointWork *>(argument);
  EndpointFormats::Rewrite(work->context->HardwareIdPrefix(), work->rate);
}

// Frees the block that UpdateEndpointFormats allocated, once the work is done.
void RewriteFinished(PVOID argument) { ExFreePoolWithTag(argument, DeviceSettingsTag); }

}  // namespace

void RuntimeFilterSet::CreateFilters(DeviceContext &context) {
  // Audio factories are handled before MIDI ones.
  RebuildAudioFilters(context);
  CreateMidiFilters(context);
}

void RuntimeFilterSet::CreateMidiFilters(DeviceContext &context) {
  PAGED_CODE();
  MidiPortRecord record;
  context.Midi()->GetPortConfig(&record);
  PKSDEVICE device = context.Device();
  // The device is held across the whole plan, so the factory list cannot change while MIDI
  // factories are checked and created.
  KsAcquireDevice(device);
  MidiFactoryCreator creator(context);
  MidiFilterFactory::PlanMidiFilters(record, creator);
  KsReleaseDevice(device);
}

void RuntimeFilterSet::RebuildAudioFilters(DeviceContext &context) {
  // At DISPATCH_LEVEL the pending flag is set before queueing. If queueing fails, the flag is
  // cleared again and no rebuild happens.
  if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
    RebuildNow(&context);
    return;
  }
  context.SetRebuildPending(true);
  if (!DeferredWork::Queue(&context.Ref(), &RebuildNow, &context, DeviceSettingsTag, &RebuildFinished))
    context.SetRebuildPending(false);
}

void RuntimeFilterSet::Rebuild(DeviceContext &context, const CapabilitiesRecord &record) {
  PAGED_CODE();
  PKSDEVICE device = context.Device();
  KsAcquireDevice(device);
  // Switching every audio factory off clears each set's claimed flag, so the plan below may reuse
  // any of them. With keepFactories set, the flags stay as they were.
  if (!record.keepFactories) RuntimeFilterSet().SetFactoriesState(context, false);
  ULONG layoutValue = 0;
  ULONG other = 0;
  TavraDevice *model = context.Model();
  model->GetLayoutLimits(&layoutValue, &other);
  AudioFilterPlan::Product product{context.GetWdmVersion(), layoutValue, model->GetProductNameW()};
  FactoryUpdater updater(context);
  AudioFilterPlan::PlanAudioFilters(record, product, updater);
  KsReleaseDevice(device);
  // Cleared here as well, because the inline path has no finish routine.
  context.SetRebuildPending(false);
  context.GenerateEvent(KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED);
}

void RuntimeFilterSet::UpdateFilterFactory(DeviceContext &context, const AudioFilterDefinition &definition) {
  PAGED_CODE();
  PKSDEVICE device = context.Device();
  KsAcquireDevice(device);
  bool reused = false;
  for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr && !reused;
       factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
    AudioFilterDescriptorSet *set = AudioSetOf(factory);
    // Claimed sets are skipped, so one factory serves at most one definition. The loop ends after
    // the first match whether or not enabling succeeds.
    if (set == nullptr || set->claimed || !AudioFilterFactory::Matches(*set, definition)) continue;
    set->Definition().firstChannel = definition.firstChannel;
    set->SetRateRange(definition.minimumRate, definition.maximumRate);
    set->SetMaxChannels(definition.channelCount);
    // The set is marked claimed only if enabling its interfaces succeeds.
    if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE))) set->claimed = 1;
    // A factory that cannot be enabled stays off and is not replaced.
    reused = true;
  }
  if (!reused) {
    // A disabled factory of the same name but another identity would keep
    // the interface paths (its reference string is the new one's) and take
    // the opens meant for the new factory: it goes first.
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device), next = nullptr; factory != nullptr;
         factory = next) {
      next = KsFilterFactoryGetNextSiblingFilterFactory(factory);
      AudioFilterDescriptorSet *set = AudioSetOf(factory);
      if (set != nullptr && !set->claimed && SameName(set->Definition(), definition)) KsDeleteFilterFactory(factory);
    }
    AudioFilterDescriptorSet *set = nullptr;
    // Only an S_OK result marks the new set. It is marked claimed only if the definition asks to
    // be enabled on create.
    if (AudioFilterFactory::Create(context, definition, &set) == S_OK) set->claimed = definition.enableOnCreate;
  }
  KsReleaseDevice(device);
}

void RuntimeFilterSet::SetFactoriesState(DeviceContext &context, bool enable) {
  PAGED_CODE();
  PKSDEVICE device = context.Device();
  KsAcquireDevice(device);
  for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
       factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
    AudioFilterDescriptorSet *set = AudioSetOf(factory);
    // The flag follows the requested state only when the state change succeeds. Otherwise the set
    // keeps its old flag.
    if (set != nullptr && NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, enable))) set->claimed = enable;
  }
  KsReleaseDevice(device);
}

void RuntimeFilterSet::RemoveFactories(DeviceContext &context) {
  PAGED_CODE();
  PKSDEVICE device = context.Device();
  KsAcquireDevice(device);
  // The open count is read once, while the device is held, before any factory is touched.
  const bool noneOpen = context.OpenCount() == 0;
  // The next sibling is taken before the factory may go.
  for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device), next = nullptr; factory != nullptr;
       factory = next) {
    next = KsFilterFactoryGetNextSiblingFilterFactory(factory);
    // Every factory is switched off, the device's own and MIDI ones included, and the status is
    // ignored.
    KsFilterFactorySetDeviceClassesState(factory, FALSE);
    if (AudioFilterDescriptorSet *set = AudioSetOf(factory)) set->claimed = 0;
    if (const GUID *reference = factory->FilterDescriptor->ReferenceGuid;
        reference != nullptr && *reference == MidiFilterDescriptorSet::Reference())
      static_cast<MidiFilterDescriptorSet *>(factory->Context)->claimed = 0;
    // Create items are freed only for run-time factories, and only when no filter is open.
    if (noneOpen && !IsDeviceFactory(device, factory))
      KsFreeObjectCreateItemsByContext(KsDeviceHeaderOf(device), factory);
  }
  KsReleaseDevice(device);
}

void RuntimeFilterSet::UpdateEndpointFormats(DeviceContext &context, ULONG rate) {
  // Without a hardware id prefix nothing is rewritten or queued.
  if (context.HardwareIdPrefix() == nullptr) return;
  if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
    EndpointFormats::Rewrite(context.HardwareIdPrefix(), rate);
    return;
  }
  // The block is allocated at DISPATCH_LEVEL. It is freed by RewriteFinished after the work runs,
  // or right here if queueing fails.
  auto *work =
      static_cast<EndpointWork *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(EndpointWork), DeviceSettingsTag));
  if (work == nullptr) return;
  *work = {&context, rate};
  if (!DeferredWork::Queue(&context.Ref(), &RewriteNow, work, DeviceSettingsTag, &RewriteFinished))
    ExFreePoolWithTag(work, DeviceSettingsTag);
}

// The context is not needed, since every entry is written from the static table.
void RuntimeFilterSet::RegisterMediaCategoryNames(DeviceContext &) { MediaCategories::Register(); }
