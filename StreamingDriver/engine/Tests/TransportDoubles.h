// Stand-ins for the two neighbours of the core transport: the device core that
// embeds it and the stream engine bound to it. Both record what they are told.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <TransportClient.h>
#include <TransportOwner.h>

class FakeDeviceCore : public TransportOwner {
 public:
  bool IsConfigured() override { return configured; }
  ULONG GetUsbLayerValue() override { return 6272; }
  void SetRateTable(const CapabilitiesRecord &record) override { rateTables.push_back(record.configurationId); }
  NTSTATUS SetSampleRateIndex(ULONG configurationId, ULONG rateIndex) override {
    rateRequests.emplace_back(configurationId, rateIndex);
    return rateStatus;
  }
  NTSTATUS SetAudioEnabled(ULONG enable) override {
    enables.push_back(enable);
    return STATUS_SUCCESS;
  }

  bool configured = false;
  NTSTATUS rateStatus = STATUS_SUCCESS;
  std::vector<ULONG> rateTables;
  std::vector<std::pair<ULONG, ULONG>> rateRequests;
  std::vector<ULONG> enables;
};

class RecordingEngine : public TransportClient {
 public:
  struct Transfer {
    ULONG configurationId;
    const void *buffer;
    ULONG channels;
    ULONG pipes;
    ULONG frames;
    LONG position;
    ULONG flags;
  };

  void OnFormatChanged(const CapabilitiesRecord &record) override { formats.push_back(record.configurationId); }
  LONG OnTransfer(ULONG configurationId, const void *const *buffers, const ChannelMap &map, ULONG pipes, ULONG frames,
                  LONG position, ULONG flags) override {
    transfers.push_back({configurationId, buffers[0], map.totalChannels, pipes, frames, position, flags});
    if (onTransfer) onTransfer(position, frames);
    return result;
  }
  void NotifyRateChanged(ULONG configurationId, ULONG rate) override { rates.emplace_back(configurationId, rate); }

  std::vector<ULONG> formats;
  std::vector<Transfer> transfers;
  std::vector<std::pair<ULONG, ULONG>> rates;
  // Runs a stream inside the capture batch, as the engine does.
  std::function<void(LONG position, ULONG frames)> onTransfer;
  LONG result = 7;
};
