// The driver's run-time filter set: the audio filter factories the device's
// capabilities record asks for (AudioFilterPlan), rebuilt after each start
// and format change, the MIDI filter factories of its port record
// (MidiFilterFactory), created at each start, switched off and removed at stop; the pin names under
// MediaCategories and the endpoint format rewrite.
//
// Rebuilds and factory changes run at PASSIVE_LEVEL under the device mutex.
// A rebuild or endpoint rewrite asked for at DISPATCH_LEVEL (from the model,
// which the device core may call from a completion) goes to a work item that
// holds a remove-lock reference and runs only while the device is started;
// the context's rebuild-pending flag is set while such a rebuild waits.
// Every rebuild raises KSEVENT_DEVICESETTINGS_CHANGED.
//
// At stop every factory's interfaces go off; with no filter open the audio
// and MIDI factories' create items are freed too. The control filter's factory keeps
// its create items: ks.sys created it with the device and enables it again
// at the next start, and nothing else would create it again (freeing it
// once left the device without a control filter after a rebalance). The
// audio and MIDI factories are created free-on-stop, so ks.sys deletes them
// after the stop in any case (an open one with its last filter), and the
// next start creates them again with the same names and interface paths.
#pragma once

#include "AudioFilterDefinition.h"
#include "DeviceRecords.h"
#include "FilterSet.h"

class RuntimeFilterSet final : public FilterSet {
 public:
  void CreateFilters(DeviceContext &context) override;
  void RebuildAudioFilters(DeviceContext &context) override;
  void SetFactoriesState(DeviceContext &context, bool enable) override;
  void RemoveFactories(DeviceContext &context) override;
  void UpdateEndpointFormats(DeviceContext &context, ULONG rate) override;
  void RegisterMediaCategoryNames(DeviceContext &context) override;

  // The rebuild from a given record (PASSIVE_LEVEL): every audio factory off
  // unless the record keeps them, then each planned filter re-enabled or
  // created.
  static void Rebuild(DeviceContext &context, const CapabilitiesRecord &record);
  // Re-enables a disabled audio factory that matches the definition, with
  // its first channel, rate range and channel count; else creates one,
  // deleting first a disabled factory whose name gives the same reference
  // string (it would hold the new one's interface paths). Factories whose
  // identity went otherwise stay, disabled.
  static void UpdateFilterFactory(DeviceContext &context, const AudioFilterDefinition &definition);
  // The MIDI factories of the MIDI engine's port record (PASSIVE_LEVEL); one
  // already listed for the same ports is not created twice.
  static void CreateMidiFilters(DeviceContext &context);
};
