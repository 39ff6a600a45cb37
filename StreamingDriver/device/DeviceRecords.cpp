/*
 * Defines the default MIDI ports, whose inputs and outputs share one name and cable table, the
 * default interface selection, and the no-audio fallback.
 */
#include "DeviceRecords.h"

namespace {

const WCHAR *const midiPortNames[] = {u"Tavra", u"External"};
const ULONG midiCableIds[] = {0, 1};

}  // namespace

const MidiPortRecord DefaultMidiPortRecord = {0, 2, midiPortNames, midiCableIds, 2, midiPortNames, midiCableIds};

const InterfaceSelection DefaultInterfaceSelection = {0, 24, {0, 0, 0, 1, 1, 0, 0, 0}};

void CapabilitiesRecord::MakeNoAudio() {
  noAudio = 1;
  input = {};
  output = {};
}
