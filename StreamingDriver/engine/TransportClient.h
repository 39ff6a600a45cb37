// The core transport's calls into the stream engine bound to it.
#pragma once

#include "ChannelMap.h"

class TransportClient {
 public:
  // A new record was applied; called under the transport's transfer lock.
  virtual void OnFormatChanged(const CapabilitiesRecord &record) = 0;
  // One capture batch, at DISPATCH_LEVEL under the transfer lock. Returns the
  // frames until the engine next needs a batch, or -1 when no stream runs.
  virtual LONG OnTransfer(ULONG configurationId, const void *const *captureBuffers, const ChannelMap &captureMap,
                          ULONG capturePipeCount, ULONG frames, LONG playbackPosition, ULONG statusFlags) = 0;
  // The rate in force changed; called with no lock held.
  virtual void NotifyRateChanged(ULONG configurationId, ULONG rate) = 0;

 protected:
  ~TransportClient() = default;
};
