// The device core's MIDI side: streaming on and off (the 1 ms output timer,
// the timer resolution and the MIDI IN transfers), decoding MIDI IN for the
// port manager, and draining the port codecs into bulk transfers each tick.
#include "DeviceCore.h"
#include "KernelTime.h"
#include "MidiEventStream.h"

namespace {

constexpr ULONG TimerResolution = 10'000;
constexpr LONGLONG MidiTickDue = 10'000;

}  // namespace

bool DeviceCore::IsMidiRunning() { return ReadBooleanAcquire(&midiRunning_) != FALSE; }

void DeviceCore::EnableMidi(ULONG value) {
  if (value != 0 && !ReadBooleanAcquire(&midiRunning_)) SetMidiRunning(true);
}

ULONG DeviceCore::SetStreamFormat(const MidiPortRecord &record) {
  Lock();
  if (record.id != midiConfig_.id) {
    midiConfig_ = record;
    if (configured_ && ReadBooleanAcquire(&midiRunning_)) {
      StopMidiStreaming();
      WriteBooleanRelease(&midiRunning_, FALSE);
    }
  }
  ULONG id = midiConfig_.id;
  Unlock();
  return id;
}

void DeviceCore::SetMidiRunning(bool on) {
  if ((ReadBooleanAcquire(&midiRunning_) != FALSE) == on) return;
  WriteBooleanRelease(&midiRunning_, on);
  if (on)
    StartMidiStreaming();
  else
    StopMidiStreaming();
}

// Deferred starts and stops may run in any order: each brings streaming in
// line with the wanted state at the time it runs.
void DeviceCore::SyncMidiStreaming() {
  Lock();
  if (ReadBooleanAcquire(&midiRunning_) && configured_)
    StartMidiStreaming();
  else
    StopMidiStreaming();
  Unlock();
}

NTSTATUS DeviceCore::StartMidiStreaming() {
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    Defer(WorkKind::SyncMidi, 0);
    return STATUS_UNSUCCESSFUL;
  }
  Lock();
  if (!midiStreaming_ && configured_) {
    midiStreaming_ = true;
    ExSetTimerResolution(TimerResolution, TRUE);
    midiTimer_.Start(MidiTickDue, true, true);
    layer_.StartMidiIn(&DeviceCore::OnMidiIn, this);
  }
  Unlock();
  return STATUS_SUCCESS;
}

NTSTATUS DeviceCore::StopMidiStreaming() {
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    Defer(WorkKind::SyncMidi, 0);
    return STATUS_UNSUCCESSFUL;
  }
  Lock();
  if (midiStreaming_) {
    midiStreaming_ = false;
    midiTimer_.Cancel();
    // A tick already queued or running on another processor would append and
    // flush MIDI OUT after the pipes below were waited for (and, on Close,
    // freed): it finishes first.
    KeFlushQueuedDpcs();
    ExSetTimerResolution(0, FALSE);
    layer_.StopMidiIn();
  }
  Unlock();
  return STATUS_SUCCESS;
}

void DeviceCore::OnMidiIn(PVOID context, ULONG, const UCHAR *data, ULONG bytes) {
  auto *core = static_cast<DeviceCore *>(context);
  ULONGLONG time = QueryTime100ns() - core->midiInputOffset_;
  bool vendor = core->layer_.MidiFormat() == MidiPacketFormat::Vendor;
  for (ULONG at = 0; at + 4 <= bytes && ReadBooleanAcquire(&core->midiRunning_); at += 4) {
    const UCHAR *p = data + at;
    UCHAR event[4] = {};
    ULONG cable;
    if (vendor) {
      cable = p[3] >> 4;
      ULONG length = p[3] & 3;
      event[0] = static_cast<UCHAR>(MidiEventStream::FirstByteStreamCode - 1 + length);
      for (ULONG i = 0; i < length; ++i) event[1 + i] = p[i];
    } else {
      cable = p[0] >> 4;
      event[0] = p[0] & 0x0F;
      event[1] = p[1], event[2] = p[2], event[3] = p[3];
    }
    if (core->ports_.OnInput(cable, time, event) < 0) core->SetMidiRunning(false);
  }
}

void DeviceCore::OnMidiTimerTick(PVOID context) { static_cast<DeviceCore *>(context)->OnMidiTimer(); }

void DeviceCore::OnMidiTimer() {
  if (InterlockedCompareExchange(&midiTickRunning_, 1, 0) != 0) return;
  LONGLONG due = static_cast<LONGLONG>(QueryTime100ns() + midiLookAhead_);
  ULONG ports = ports_.OutputPortCount();
  // Streaming ends only when no port has anything more to send.
  bool idle = ports > 0;
  for (ULONG port = 0; port < ports; ++port) {
    for (;;) {
      UCHAR packet[4];
      LONGLONG wait = 0;
      HRESULT result = ports_.EmitOutput(port, due, packet, &wait);
      if (result != MidiPortManager::NoClient) idle = false;
      if (FAILED(result) || packet[0] == UsbMidiCodec::Empty) break;
      layer_.SendMidiPackets(packet, port);
      if (wait != 0) break;
    }
  }
  layer_.FlushMidiOut();
  InterlockedExchange(&midiTickRunning_, 0);
  if (idle && ReadBooleanAcquire(&midiRunning_)) SetMidiRunning(false);
}
