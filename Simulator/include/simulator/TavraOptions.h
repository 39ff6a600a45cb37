// How a simulated Tavra is built: speed, firmware version, and the descriptor
// variants tests use to drive the driver's other paths.
#pragma once

#include <cstdint>

#include <simulator/Transfer.h>

namespace Simulator {

enum class AudioClassVersion { Uac1, Uac2 };

// Standard USB-MIDI 1.0 event packets, or the vendor layout (MIDI bytes
// first, byte 3 = cable << 4 | byte count) on a class 0xFF interface with an
// interrupt IN endpoint.
enum class MidiWireFormat { Standard, Vendor };

enum class LengthDefect {
  None,
  TotalLengthBelow9,  // the configuration's wTotalLength is 8
  ZeroLength,         // the capture format descriptor has bLength 0
  OneLength,          // ... bLength 1
  PastTotalLength     // the last descriptor's bLength runs past wTotalLength
};

struct TavraOptions {
  UsbSpeed speed = UsbSpeed::High;
  uint16_t bcdDevice = 0x1234;
  AudioClassVersion audioClass = AudioClassVersion::Uac2;
  MidiWireFormat midiFormat = MidiWireFormat::Standard;
  bool explicitFeedback = false;  // playback alt 1 gets a feedback IN endpoint (bmAttributes 0x11)
  bool excessEndpoints = false;   // interface 0 carries 30 interrupt endpoints: 32 pipes by default
  LengthDefect lengthDefect = LengthDefect::None;
  uint8_t configurationCount = 1;  // 1..4 identical configurations, values 1..n
  uint32_t initialRate = 48000;
};

// Fixed parts of the layout.
namespace Tavra {
constexpr uint16_t VendorId = 0x8C3F;
constexpr uint16_t ProductId = 0xC3D7;
constexpr uint8_t ManufacturerIndex = 1;
constexpr uint8_t ProductIndex = 2;
constexpr char16_t ManufacturerName[] = u"Zarn";
constexpr char16_t ProductName[] = u"Tavra";

constexpr uint8_t VendorInterface = 0;
constexpr uint8_t ControlInterface = 1;
constexpr uint8_t MidiInterface = 2;
constexpr uint8_t PlaybackInterface = 3;
constexpr uint8_t CaptureInterface = 4;
constexpr uint8_t InterfaceCount = 5;

constexpr uint8_t PlaybackChannels = 6;
constexpr uint8_t CaptureChannels = 8;
constexpr uint8_t SubslotBytes = 4;
constexpr uint8_t BitResolution = 24;

constexpr uint8_t PlaybackEndpoint = 0x01;
constexpr uint8_t CaptureEndpoint = 0x81;
constexpr uint8_t FeedbackEndpoint = 0x83;
constexpr uint8_t MidiOutEndpoint = 0x02;
constexpr uint8_t MidiInEndpoint = 0x82;
constexpr uint8_t MidiCables = 2;
constexpr uint16_t MidiPacketBytes(UsbSpeed speed) { return speed == UsbSpeed::High ? 512 : 64; }

// AudioControl entities.
constexpr uint8_t ClockSelector = 0x80;
constexpr uint8_t InternalClock = 0x81;
constexpr uint8_t AesEbuClock = 0x82;
constexpr uint8_t SpdifClock = 0x83;
constexpr uint8_t PlaybackTerminal = 0x01;  // USB streaming in
constexpr uint8_t LineOutTerminal = 0x02;
constexpr uint8_t LineInTerminal = 0x03;
constexpr uint8_t CaptureTerminal = 0x04;  // USB streaming out
constexpr uint8_t MonitorModeUnit = 0x20;  // extension unit; MEM offset 0 = monitor mode
constexpr uint8_t MonitorMixer = 0x40;     // mixer unit; MEM holds the monitor gains

constexpr uint32_t SupportedRates[] = {44100, 48000, 88200, 96000};
}  // namespace Tavra

}  // namespace Simulator
