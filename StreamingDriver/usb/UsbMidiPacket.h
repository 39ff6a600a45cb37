// The USB-MIDI 1.0 event packet: byte 0 = cable x 16 + code index, bytes 1
// to 3 the MIDI bytes. The tables that relate status bytes, message lengths
// and code indices.
#pragma once

#include <wdm.h>

constexpr ULONG UsbMidiPacketBytes = 4;

// MIDI bytes a packet with this code index carries.
constexpr UCHAR MidiBytesForCodeIndex(UCHAR codeIndex) {
  constexpr UCHAR bytes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
  return bytes[codeIndex & 0x0F];
}

// Bytes of the message a status byte starts; 0 for system exclusive, the
// undefined status bytes and data bytes.
constexpr UCHAR MidiMessageLength(UCHAR status) {
  if (status >= 0x80 && status <= 0xBF) return 3;
  if (status >= 0xC0 && status <= 0xDF) return 2;
  if (status >= 0xE0 && status <= 0xEF) return 3;
  switch (status) {
    case 0xF2:
      return 3;
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF6:
    case 0xF7:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
      return 1;
    default:
      return 0;
  }
}

// The code index the driver writes for a message starting with `status`;
// real-time bytes use 5, not 15. 0 when the status byte has none.
constexpr UCHAR CodeIndexForStatus(UCHAR status) {
  if (status >= 0x80 && status <= 0xEF) return static_cast<UCHAR>(status >> 4);
  switch (MidiMessageLength(status)) {
    case 3:
      return 3;
    case 2:
      return 2;
    case 1:
      return 5;
    default:
      return 0;
  }
}

static_assert(CodeIndexForStatus(0x93) == 9 && CodeIndexForStatus(0xF1) == 2 && CodeIndexForStatus(0xF2) == 3 &&
              CodeIndexForStatus(0xF8) == 5 && CodeIndexForStatus(0xF0) == 0 && CodeIndexForStatus(0xF9) == 0);
