// What the device core does with the pipes a configured USB layer found,
// for the descriptor tests and the configuration fuzz target: MIDI IN,
// MIDI OUT appends and flushes, and a short isochronous start and stop.
#pragma once

#include <kernel/Host.h>

#include "UsbPipeLayer.h"

// A MIDI pipe too small for a packet is never in the table.
inline bool MidiPipesHoldAPacket(const UsbPipeLayer &layer) {
  for (ULONG i = 0; i < layer.PipeCount(); ++i)
    if (layer.Pipe(i)->format.isMidi && layer.Pipe(i)->info.MaximumPacketSize < 4) return false;
  return true;
}

// The layer's MIDI IN start status; the rest runs whatever it returns.
inline NTSTATUS ExerciseConfiguredLayer(UsbPipeLayer &layer, Kernel::InProcessHost &host) {
  struct Ignore {
    static void MidiIn(PVOID, ULONG, const UCHAR *, ULONG) {}
    static void IsoIn(PVOID, ULONG, ULONG, ULONG, const UCHAR *, ULONG, ULONG, LONG) {}
  };
  const NTSTATUS midiIn = layer.StartMidiIn(&Ignore::MidiIn, nullptr);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // Enough packets to fill a small transfer several times over.
  const UCHAR packet[4] = {0x09, 0x90, 0x40, 0x7F};
  for (ULONG i = 0; i < 40; ++i) layer.SendMidiPackets(packet, i % 2);
  layer.FlushMidiOut();
  layer.SendMidiPackets(packet, 0);
  KeLowerIrql(old);
  layer.ApplyClockRate(48000, true);
  layer.SetBufferFrames(1);
  if (NT_SUCCESS(layer.StartIso(nullptr, nullptr, nullptr, &Ignore::IsoIn, nullptr, nullptr, nullptr)))
    host.StepBy(5 * Kernel::TimeUnitsPerMillisecond);
  layer.StopIso();
  layer.StopMidiIn();
  return midiIn;
}
