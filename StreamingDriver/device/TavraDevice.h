// The product: a UsbAudioDevice on USB audio mode 3 (USB Audio 2.0 clock
// entities) with three clock sources, the internal clock and the AES/EBU and
// S/PDIF inputs, and the default capabilities and MIDI ports applied at
// construction.
#pragma once

#include "UsbAudioDevice.h"

class TavraDevice : public UsbAudioDevice {
 public:
  static constexpr ULONG UsbAudioMode = 3;

  explicit TavraDevice(DeviceRef *device);

  ULONG GetClockSources(DirectClockSourceList *list) override;
  // STATUS_UNSUCCESSFUL, with nothing sent, for the selected index or one
  // beyond the sources; a refused selector request keeps the source. The poll
  // timer runs afterwards exactly while the source is not the internal one.
  NTSTATUS SelectClockSource(ULONG index) override;
};
