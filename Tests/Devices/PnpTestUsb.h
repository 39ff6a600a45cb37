// The PnP test driver's USB traffic (test code only): it configures the
// Tavra below it and sends or reads one MIDI or isochronous transfer per
// request, so that tests read back through the daemon what the device got.
#pragma once

#include <wdm.h>
#include <usb.h>

#include "PnpTestDriverIoctls.h"

struct PnpTestUsb {
  PDEVICE_OBJECT lower;
  PURB configuration;  // the select-configuration URB, holding the pipes
  USBD_PIPE_HANDLE midiOut, midiIn, playback, capture;
  ULONG capturePacketBytes;
};

// Runs one request at PASSIVE_LEVEL; the result's status says how it went.
void RunUsbRequest(PnpTestUsb &usb, const PnpTestUsbRequest &request, PnpTestUsbResult &result);
// Forgets the configuration (at removal; the device is gone or going).
void ReleaseUsb(PnpTestUsb &usb);
