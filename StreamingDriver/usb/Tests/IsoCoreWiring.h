// The device core's side of isochronous streaming, as its callbacks given to
// UsbPipeLayer::StartIso forward them, with one capture pipe: OUT-fill and
// OUT-done to the core transport, IN-data as the core's IN completion (the
// restart mark, the capture batch, the playback offset times the delay),
// restart as a mark for the next batch.
#pragma once

#include <CoreTransport.h>
#include <UsbPipeLayer.h>

struct IsoCoreWiring {
  CoreTransport *transport;
  UsbPipeLayer *layer;
  const CapabilitiesRecord *record;
  ULONG rateIndex;
  LONG countdown = 0;
  bool restartMark = false;
  ULONG restarts = 0;
  ULONG restartRequests = 0;
  ULONG batches = 0;

  NTSTATUS Start() { return layer->StartIso(&OutFill, &OutDone, this, &InData, this, &Restart, this); }

  static void OutFill(PVOID context, ULONG startFrame, ULONG samples, ULONG stream, PVOID *data,
                      ULONG previousStartFrame, ULONG previousSamples) {
    static_cast<IsoCoreWiring *>(context)->transport->FillPlaybackData(startFrame, samples, stream, data,
                                                                       previousStartFrame, previousSamples);
  }
  static void OutDone(PVOID context, ULONG, ULONG, ULONG stream, PVOID data) {
    static_cast<IsoCoreWiring *>(context)->transport->OnPlaybackDone(stream, data);
  }
  static void InData(PVOID context, ULONG startFrame, ULONG samples, ULONG, const UCHAR *data, ULONG flags,
                     ULONG outSamples, LONG delay) {
    auto *w = static_cast<IsoCoreWiring *>(context);
    ++w->batches;
    w->countdown -= static_cast<LONG>(samples);
    if (w->restartMark) {
      flags |= UsbPipeLayer::StatusUnderrun;
      w->restartMark = false;
    }
    const void *set[] = {data};
    LONG offset = static_cast<LONG>(w->record->playbackOffsets[w->rateIndex]) * delay;
    w->countdown = w->transport->OnCaptureData(startFrame, set, samples, flags, outSamples, offset);
    if (w->countdown < 0)
      ++w->restartRequests;
    else
      w->layer->SetBufferFrames(1);
  }
  static void Restart(PVOID context) {
    auto *w = static_cast<IsoCoreWiring *>(context);
    ++w->restarts;
    w->restartMark = true;
  }
};
