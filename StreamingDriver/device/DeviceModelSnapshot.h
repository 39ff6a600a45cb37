// The model's capabilities record and rate index of one configuration: read
// again until the configuration id the rate index was taken under is the
// record's, since a rate or record change may come between the two reads.
#pragma once

#include "UsbAudioDevice.h"

struct DeviceModelSnapshot {
  explicit DeviceModelSnapshot(UsbAudioDevice &model) {
    // Each change settles within a few reads; the bound keeps a device that
    // changes without end from holding the caller.
    for (int attempt = 0; attempt < 64; ++attempt) {
      model.GetCapabilities(&record);
      rateIndex = model.GetRateIndex(&configurationId);
      if (configurationId == record.configurationId) break;
    }
  }
  ULONG MinimumPeriod() const {
    return record.minimumPeriods && rateIndex < record.rateCount ? record.minimumPeriods[rateIndex] : 0;
  }
  ULONG Rate() const { return record.rates && rateIndex < record.rateCount ? record.rates[rateIndex] : 0; }

  CapabilitiesRecord record;
  ULONG configurationId = 0;
  ULONG rateIndex = 0;
};
