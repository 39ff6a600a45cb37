/*
 * Turns a MIDI port record into plans, one per factory, and builds and registers one KS filter
 * factory per call. Planning and creation are separate: PlanMidiFilters only reports plans to a
 * Sink, and CreateAll builds one factory.
 */
#include "MidiFilterFactory.h"

#include "AudioFilterFactory.h"
#include "DeviceContext.h"

namespace MidiFilterFactory {

namespace {

bool HasCable(ULONG count, const ULONG *cables, ULONG cable) {
  for (ULONG i = 0; i < count; ++i)
    if (cables[i] == cable) return true;
  return false;
}

}  // namespace

void PlanMidiFilters(const MidiPortRecord &record, Sink &sink) {
  for (ULONG o = 0; o < record.outputPortCount; ++o) {
    LONG partner = MidiFilterDescriptorSet::NoPort;
    // The loop stops at the first input on the output's cable. With outputs on cables 0 and 1 and
    // inputs on cables 1 and 2, output 0 plans Output, output 1 plans Both with input 0, and input
    // 1 plans Input.
    for (ULONG i = 0; i < record.inputPortCount && partner < 0; ++i)
      if (record.inputCableIds[i] == record.outputCableIds[o]) partner = static_cast<LONG>(i);
    sink.Want({partner < 0 ? MidiFilterDescriptorSet::Output : MidiFilterDescriptorSet::Both, partner,
               static_cast<LONG>(o), record.outputPortNames[o]});
  }
  for (ULONG i = 0; i < record.inputPortCount; ++i)
    if (!HasCable(record.outputPortCount, record.outputCableIds, record.inputCableIds[i]))
      sink.Want({MidiFilterDescriptorSet::Input, static_cast<LONG>(i), MidiFilterDescriptorSet::NoPort,
                 record.inputPortNames[i]});
}

bool CreateAll(DeviceContext &context, MidiFilterDescriptorSet::Direction direction, LONG inputPort, LONG outputPort,
               const WCHAR *name) {
  PAGED_CODE();
  if (inputPort < 0 && outputPort < 0) return true;
  MidiFilterDescriptorSet *set = MidiFilterDescriptorSet::Build(direction, inputPort, outputPort);
  if (set == nullptr) return false;
  PKSFILTERFACTORY factory =
      AudioFilterFactory::Publish(context, *set->Filter(), name, set, &MidiFilterDescriptorSet::Free);
  if (factory == nullptr) return false;
  set->factory = factory;
  // A failure to enable the interfaces is recorded in claimed, but CreateAll still reports
  // success.
  set->claimed = NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE));
  return true;
}

}  // namespace MidiFilterFactory
