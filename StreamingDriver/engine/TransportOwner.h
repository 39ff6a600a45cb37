// What the core transport needs of the device core that embeds it.
#pragma once

#include "DeviceRecords.h"

class TransportOwner {
 public:
  // Isochronous audio streaming runs: a new capabilities record is refused.
  virtual bool IsConfigured() = 0;
  // The guard, in frames, asked for the playback ring.
  virtual ULONG GetUsbLayerValue() = 0;
  virtual void SetRateTable(const CapabilitiesRecord &record) = 0;
  // Defers the USB request when called at DISPATCH_LEVEL.
  virtual NTSTATUS SetSampleRateIndex(ULONG configurationId, ULONG rateIndex) = 0;
  // 0 when the last stream stopped, 1 for the first start, 2 for a start while
  // others run or a request for a new playback position. A failure to start
  // streaming is returned (a request deferred to a work item succeeds).
  virtual NTSTATUS SetAudioEnabled(ULONG enable) = 0;

 protected:
  ~TransportOwner() = default;
};
