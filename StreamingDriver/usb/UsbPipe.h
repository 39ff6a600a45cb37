// One endpoint of the selected interfaces as the USB layer keeps it: the
// pipe information from the bus, the audio format parsed from the
// class-specific descriptors, and its transfer state.
#pragma once

#include <usb.h>

class UsbPipeLayer;
struct MidiTransfer;
struct IsoTransfer;

constexpr ULONG MaxPipes = 30;
constexpr ULONG UrbSlots = 15;
constexpr ULONG MaxFormatRates = 10;

struct EndpointFormat {
  UCHAR terminalLink;
  UCHAR delay;
  USHORT formatTag;
  ULONG channels;
  ULONG subframeSize;
  ULONG bitResolution;
  ULONG rateCount;
  ULONG rates[MaxFormatRates];
  ULONG isIn;
  ULONG isOut;
  ULONG isFeedback;
  ULONG isMidi;
  ULONG hasFormat;
};

struct UsbPipe {
  USBD_PIPE_INFORMATION info;
  ULONG interfaceNumber;
  ULONG channelBase;
  EndpointFormat format;
  volatile LONG midiOutPending;
  PUCHAR transferBuffers[UrbSlots];
  ULONG bytesPerFrame;
  PVOID bufferBase;
  ULONG completionsPerSlot[UrbSlots];
  ULONG master;
  volatile LONG outstanding;
  KEVENT doneEvent;
  UsbPipeLayer *layer;
  MidiTransfer *midiIn[2];
  IsoTransfer *transfers[UrbSlots];

  bool IsIn() const { return USB_ENDPOINT_DIRECTION_IN(info.EndpointAddress) != 0; }
};
