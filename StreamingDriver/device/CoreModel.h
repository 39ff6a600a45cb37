// What the device core needs of the device model that embeds it.
#pragma once

#include "DeviceRecords.h"

class CoreModel {
 public:
  // Number of per-port MIDI queues (first), and a second limit no one uses.
  virtual void GetMidiLimits(ULONG *queues, ULONG *other) = 0;
  virtual const InterfaceSelection *GetInterfaceSelection() = 0;
  virtual bool IsExternalClock() = 0;
  // The rate index in force; writes the configuration id it belongs to.
  virtual ULONG GetRateIndex(ULONG *configurationId) = 0;
  // Index of the selected clock source (0 internal).
  virtual ULONG GetClockSourceIndex() = 0;
  // Index of the supported rate nearest `rate`; writes the configuration id.
  virtual ULONG SnapSampleRate(ULONG rate, ULONG *configurationId) = 0;

 protected:
  ~CoreModel() = default;
};
