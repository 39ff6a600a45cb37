// The device core's MIDI ports: the applied port configuration and one
// output codec per port. It passes decoded input on to the MIDI engine and
// the engine's output into the port codecs, which the core's 1 ms timer
// drains into USB-MIDI packets.
#pragma once

#include <winerror.h>

#include "MidiPortClient.h"
#include "UsbMidiCodec.h"

class MidiPortManager : private MidiOutNotify {
 public:
  // EmitOutput's answer when no MIDI stream runs and the port's codec holds
  // nothing more to send.
  static constexpr HRESULT NoClient = -1;

  // Without memory for the queues it has no ports: output is refused.
  MidiPortManager(MidiPortOwner *owner, ULONG queueCount);
  virtual ~MidiPortManager();
  MidiPortManager(const MidiPortManager &) = delete;
  MidiPortManager &operator=(const MidiPortManager &) = delete;

  virtual void EnableMidi(ULONG value);
  virtual void GetPortConfig(MidiPortRecord *record);
  // E_PENDING for a stale id or a port beyond the configuration; else the
  // codec's ParseBytes result.
  virtual HRESULT SendOutput(LONG configurationId, ULONG port, ULONGLONG time, const UCHAR *bytes, ULONG length,
                             MidiOutSource *source);
  // E_FAIL for more ports than queues (nothing changes).
  virtual HRESULT SetPortConfig(const MidiPortRecord &record);

  void SetClient(MidiPortClient *client);
  // The engine's answer; 0 (dropped) while no stream runs but output is
  // still queued, so the caller does not end MIDI streaming under it.
  LONG OnInput(ULONG cable, ULONGLONG time, const UCHAR packet[4]);
  HRESULT EmitOutput(ULONG port, LONGLONG now, UCHAR packet[4], LONGLONG *wait);
  void RemoveSource(MidiOutSource *source);
  // Whether a port's codec still holds output to send.
  bool HoldsOutput();
  ULONG OutputPortCount();

 private:
  void OnEarliestChanged() override;

  MidiPortOwner *owner_;
  MidiPortClient *client_;
  MidiPortRecord config_;
  UsbMidiCodec *codecs_;
  ULONG queueCount_;
  KSPIN_LOCK lock_;
};
