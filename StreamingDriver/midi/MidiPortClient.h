// The two sides the MIDI port manager joins: its client, the MIDI engine,
// and its owner, the device core.
#pragma once

#include "DeviceRecords.h"

class MidiPortClient {
 public:
  virtual void OnFormatChanged(const MidiPortRecord &record) = 0;
  // -1 when the input is refused (no stream runs, or a stale id).
  virtual LONG OnMidiInput(LONG configurationId, ULONGLONG time, ULONG port, const UCHAR packet[4]) = 0;
  // A MIDI stream of either kind runs.
  virtual bool HasPendingOutput() = 0;

 protected:
  ~MidiPortClient() = default;
};

class MidiPortOwner {
 public:
  // Non-zero: MIDI streaming is to run.
  virtual void EnableMidi(ULONG value) = 0;
  // The applied configuration changes; returns the id in force.
  virtual ULONG SetStreamFormat(const MidiPortRecord &record) = 0;

 protected:
  ~MidiPortOwner() = default;
};
