// The Tavra's descriptor layout: a vendor interface, one audio function
// (AudioControl, MIDI streaming, playback and capture streaming) grouped by an
// interface association, in either audio class version.
#include <simulator/DescriptorSet.h>

#include <cstring>
#include <iterator>
#include <utility>

#include <simulator/DescriptorWriter.h>
#include <simulator/UsbDescriptors.h>

namespace Simulator {
namespace {

using namespace Tavra;

// Isochronous packets are sized for this fastest rate in every configuration, whatever rate is in
// use.
constexpr uint32_t MaxRate = 96000;

struct Layout {
  // Held by reference, so a Layout must not outlive the options it was built from.
  const TavraOptions &options;
  // The speed being described, which for other-speed configurations differs from options.speed.
  UsbSpeed speed;

  bool High() const { return speed == UsbSpeed::High; }
  bool Uac2() const { return options.audioClass == AudioClassVersion::Uac2; }

  // Room for the nominal samples of the fastest rate plus two, per packet.
  uint16_t IsoPacketBytes(uint8_t channels) const {
    // High speed sends 8000 packets a second and full speed 1000: at high speed 96000 / 8000 is
    // 12, plus 2 gives 14 samples per packet. At full speed, 98 samples of 4 channels at 3 bytes
    // would be 1176 bytes, clamped to 1023.
    uint32_t perPacket = MaxRate / (High() ? 8000 : 1000) + 2;
    uint32_t bytes = perPacket * channels * SubslotBytes;
    // Full-speed isochronous packets cannot exceed 1023 bytes.
    if (!High()) return static_cast<uint16_t>(bytes < 1023 ? bytes : 1023);
    // High-speed sizes are rounded up to a multiple of 128: 14 samples of 2 channels at 3 bytes is
    // 84 bytes, rounded to 128.
    uint32_t rounded = (bytes + 127) / 128 * 128;
    return static_cast<uint16_t>(rounded);
  }
  uint16_t MidiPacketBytes() const { return Tavra::MidiPacketBytes(speed); }
};

void Interface(DescriptorWriter &w, uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t cls, uint8_t subclass,
               uint8_t protocol) {
  // The final 0 is the string index; the length is filled in when the next descriptor begins.
  w.Begin(Usb::InterfaceType).U8(number).U8(alternate).U8(endpoints).U8(cls).U8(subclass).U8(protocol).U8(0);
}

// Audio 1.0 and MIDI 1.0 endpoints carry bRefresh and bSynchAddress.
void Endpoint(DescriptorWriter &w, uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval,
              bool audio1Layout) {
  // Without audio1Layout this is the standard 7-byte endpoint descriptor; with it, 9 bytes.
  w.Begin(Usb::EndpointType).U8(address).U8(attributes).U16(maxPacket).U8(interval);
  if (audio1Layout) w.U8(0).U8(0);
}

void VendorInterface(DescriptorWriter &w, const Layout &l) {
  // Normally the vendor interface has no endpoints.
  if (!l.options.excessEndpoints) {
    Interface(w, Tavra::VendorInterface, 0, 0, Audio::VendorClass, 0, 0);
    return;
  }
  // With excessEndpoints it declares 30 interrupt endpoints, numbers 1 to 15 in both directions,
  // each with 8-byte packets.
  Interface(w, Tavra::VendorInterface, 0, 30, Audio::VendorClass, 0, 0);
  for (uint8_t direction : {uint8_t{0x00}, uint8_t{0x80}}) {
    for (uint8_t n = 1; n <= 15; ++n) Endpoint(w, direction | n, Usb::TransferInterrupt, 8, l.High() ? 4 : 1, false);
  }
}

void ClockEntities(DescriptorWriter &w) {
  // bmAttributes: 0 external, 3 internal programmable. bmControls: frequency
  // read/write (0b11) or read-only (0b01), validity read-only (0b01 << 2).
  w.Begin(Usb::CsInterfaceType).U8(Audio::AcClockSource).U8(InternalClock).U8(0x03).U8(0x07).U8(0).U8(0);
  // The two external sources only allow reading frequency and validity (0x05).
  for (uint8_t id : {AesEbuClock, SpdifClock})
    w.Begin(Usb::CsInterfaceType).U8(Audio::AcClockSource).U8(id).U8(0x00).U8(0x05).U8(0).U8(0);
  // The selector takes three inputs, the internal and both external sources in that order, with
  // its selector control read/write (0x03).
  w.Begin(Usb::CsInterfaceType)
      .U8(Audio::AcClockSelector)
      .U8(ClockSelector)
      .U8(3)
      .U8(InternalClock)
      .U8(AesEbuClock)
      .U8(SpdifClock)
      .U8(0x03)
      .U8(0);
}

void Uac2Terminal(DescriptorWriter &w, uint8_t id, uint16_t type, uint8_t channels) {
  // A 2.0 input terminal clocked by the selector; the zeros fill channel configuration, channel
  // names, controls and the terminal string.
  w.Begin(Usb::CsInterfaceType).U8(Audio::AcInputTerminal).U8(id).U16(type).U8(0).U8(ClockSelector).U8(channels);
  w.U32(0).U8(0).U16(0).U8(0);
}

void Uac2OutputTerminal(DescriptorWriter &w, uint8_t id, uint16_t type, uint8_t source) {
  // A 2.0 output terminal fed by source and clocked by the selector; the trailing zeros are
  // controls and the string index.
  w.Begin(Usb::CsInterfaceType).U8(Audio::AcOutputTerminal).U8(id).U16(type).U8(0).U8(source).U8(ClockSelector);
  w.U16(0).U8(0);
}

// Monitor path: playback and line inputs mix into the line outputs; the
// extension unit after the mixer holds the monitor mode.
void MonitorUnits(DescriptorWriter &w) {
  // One bit per pair of mixer input channel and output channel.
  constexpr unsigned crosspoints = (PlaybackChannels + CaptureChannels) * PlaybackChannels;
  w.Begin(Usb::CsInterfaceType).U8(Audio::AcMixerUnit).U8(MonitorMixer).U8(2).U8(PlaybackTerminal).U8(LineInTerminal);
  w.U8(PlaybackChannels).U32(0).U8(0);
  for (unsigned bit = 0; bit < crosspoints; bit += 8) {
    unsigned left = crosspoints - bit;
    // Bits are packed from the top of each byte, so 20 crosspoints give the bytes FF, FF and F0.
    w.U8(left >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - left)));
  }
  w.U8(0).U8(0);
  // The extension unit has a single input, the mixer, and passes PlaybackChannels channels on to
  // the line output.
  w.Begin(Usb::CsInterfaceType).U8(Audio::AcExtensionUnit2).U8(MonitorModeUnit).U16(0x0001).U8(1).U8(MonitorMixer);
  w.U8(PlaybackChannels).U32(0).U8(0).U8(0).U8(0);
}

void AudioControl2(DescriptorWriter &w) {
  Interface(w, ControlInterface, 0, 0, Audio::InterfaceClass, Audio::SubclassControl, Audio::ProtocolVersion2);
  // header marks where the class-specific header starts, so its wTotalLength can be patched later.
  size_t header = w.Size();
  w.Begin(Usb::CsInterfaceType).U8(Audio::AcHeader).U16(0x0200).U8(Audio::CategoryProAudio).U16(0).U8(0);
  ClockEntities(w);
  Uac2Terminal(w, PlaybackTerminal, Audio::TerminalUsbStreaming, PlaybackChannels);
  MonitorUnits(w);
  Uac2OutputTerminal(w, LineOutTerminal, Audio::TerminalLineConnector, MonitorModeUnit);
  Uac2Terminal(w, LineInTerminal, Audio::TerminalLineConnector, CaptureChannels);
  Uac2OutputTerminal(w, CaptureTerminal, Audio::TerminalUsbStreaming, LineInTerminal);
  // Closing first writes the last descriptor's length and fixes Size before the total is computed.
  w.Close();
  // In the 2.0 header wTotalLength sits at byte 6; it covers the class-specific descriptors from
  // the header on, not the interface descriptor before it.
  w.PatchU16(header + 6, static_cast<uint16_t>(w.Size() - header));
}

void AudioControl1(DescriptorWriter &w) {
  Interface(w, ControlInterface, 0, 0, Audio::InterfaceClass, Audio::SubclassControl, 0);
  size_t header = w.Size();
  // The 1.0 header lists the three interfaces of the function after their count of 3.
  w.Begin(Usb::CsInterfaceType).U8(Audio::AcHeader).U16(0x0100).U16(0).U8(3);
  w.U8(MidiInterface).U8(PlaybackInterface).U8(CaptureInterface);
  auto input = [&](uint8_t id, uint16_t type, uint8_t channels) {
    w.Begin(Usb::CsInterfaceType).U8(Audio::AcInputTerminal).U8(id).U16(type).U8(0).U8(channels).U16(0).U8(0).U8(0);
  };
  auto output = [&](uint8_t id, uint16_t type, uint8_t source) {
    w.Begin(Usb::CsInterfaceType).U8(Audio::AcOutputTerminal).U8(id).U16(type).U8(0).U8(source).U8(0);
  };
  input(PlaybackTerminal, Audio::TerminalUsbStreaming, PlaybackChannels);
  output(LineOutTerminal, Audio::TerminalLineConnector, PlaybackTerminal);
  input(LineInTerminal, Audio::TerminalLineConnector, CaptureChannels);
  output(CaptureTerminal, Audio::TerminalUsbStreaming, LineInTerminal);
  w.Close();
  // In the 1.0 header wTotalLength sits at byte 5.
  w.PatchU16(header + 5, static_cast<uint16_t>(w.Size() - header));
}

// Per cable c: embedded IN jack 1+4c (host to device), external IN 2+4c,
// embedded OUT 3+4c (device to host, fed by external IN), external OUT 4+4c
// (fed by embedded IN).
uint8_t Jack(uint8_t cable, uint8_t role) { return static_cast<uint8_t>(1 + 4 * cable + role); }

void MidiStreaming(DescriptorWriter &w, const Layout &l) {
  // The vendor format has no class-specific descriptors, just a bulk OUT and an interrupt IN
  // endpoint.
  if (l.options.midiFormat == MidiWireFormat::Vendor) {
    Interface(w, MidiInterface, 0, 2, Audio::VendorClass, 0, 0);
    Endpoint(w, MidiOutEndpoint, Usb::TransferBulk, l.MidiPacketBytes(), 0, false);
    Endpoint(w, MidiInEndpoint, Usb::TransferInterrupt, l.MidiPacketBytes(), l.High() ? 4 : 1, false);
    return;
  }
  Interface(w, MidiInterface, 0, 2, Audio::InterfaceClass, Audio::SubclassMidiStreaming, 0);
  size_t header = w.Size();
  w.Begin(Usb::CsInterfaceType).U8(Audio::MsHeader).U16(0x0100).U16(0);
  for (uint8_t c = 0; c < MidiCables; ++c) {
    w.Begin(Usb::CsInterfaceType).U8(Audio::MidiInJack).U8(Audio::JackEmbedded).U8(Jack(c, 0)).U8(0);
    w.Begin(Usb::CsInterfaceType).U8(Audio::MidiInJack).U8(Audio::JackExternal).U8(Jack(c, 1)).U8(0);
    // Each embedded OUT jack has one input, pin 1 of the external IN jack of the same cable; the
    // final 0 is the string index.
    w.Begin(Usb::CsInterfaceType).U8(Audio::MidiOutJack).U8(Audio::JackEmbedded).U8(Jack(c, 2)).U8(1);
    w.U8(Jack(c, 1)).U8(1).U8(0);
    // Each external OUT jack is fed by the embedded IN jack of its cable.
    w.Begin(Usb::CsInterfaceType).U8(Audio::MidiOutJack).U8(Audio::JackExternal).U8(Jack(c, 3)).U8(1);
    w.U8(Jack(c, 0)).U8(1).U8(0);
  }
  // The OUT endpoint lists the embedded IN jacks of all cables and the IN endpoint the embedded
  // OUT jacks; for cable 1 those are jacks 5 and 7.
  for (auto [address, role] : {std::pair<uint8_t, uint8_t>{MidiOutEndpoint, 0}, {MidiInEndpoint, 2}}) {
    Endpoint(w, address, Usb::TransferBulk, l.MidiPacketBytes(), 0, true);
    w.Begin(Usb::CsEndpointType).U8(Audio::MsGeneral).U8(MidiCables);
    for (uint8_t c = 0; c < MidiCables; ++c) w.U8(Jack(c, role));
  }
  w.Close();
  // The MIDI streaming header also keeps wTotalLength at byte 5, covering the jack and endpoint
  // descriptors after it.
  w.PatchU16(header + 5, static_cast<uint16_t>(w.Size() - header));
}

// What differs between the playback and capture streaming interfaces.
struct StreamingInterface {
  uint8_t interface;
  uint8_t terminal;
  uint8_t channels;
  uint8_t endpoint;
  uint8_t attributes;
  bool feedback;
};

void Streaming(DescriptorWriter &w, const Layout &l, const StreamingInterface &s, size_t *formatAt) {
  uint8_t protocol = l.Uac2() ? Audio::ProtocolVersion2 : 0;
  // Alternate 0 has no endpoints, so selecting it stops the stream; alternate 1 carries the data
  // endpoint and, with feedback, a second one.
  Interface(w, s.interface, 0, 0, Audio::InterfaceClass, Audio::SubclassStreaming, protocol);
  Interface(w, s.interface, 1, s.feedback ? 2 : 1, Audio::InterfaceClass, Audio::SubclassStreaming, protocol);
  if (l.Uac2()) {
    w.Begin(Usb::CsInterfaceType).U8(Audio::AsGeneral).U8(s.terminal).U8(0).U8(Audio::FormatTypeI).U32(1);
    w.U8(s.channels).U32(0).U8(0);
    w.Begin(Usb::CsInterfaceType);
    // formatAt receives the position w.Current() reports while the format descriptor is open;
    // Configuration overwrites the byte there for the length defects.
    if (formatAt) *formatAt = w.Current();
    w.U8(Audio::AsFormatType).U8(Audio::FormatTypeI).U8(SubslotBytes).U8(BitResolution);
    Endpoint(w, s.endpoint, s.attributes, l.IsoPacketBytes(s.channels), 1, false);
    w.Begin(Usb::CsEndpointType).U8(Audio::EpGeneral).U8(0).U8(0).U8(0).U16(0);
  } else {
    // The 1.0 general descriptor gives a delay of 1 and format tag 1, PCM.
    w.Begin(Usb::CsInterfaceType).U8(Audio::AsGeneral).U8(s.terminal).U8(1).U16(0x0001);
    w.Begin(Usb::CsInterfaceType);
    if (formatAt) *formatAt = w.Current();
    w.U8(Audio::AsFormatType).U8(Audio::FormatTypeI).U8(s.channels).U8(SubslotBytes).U8(BitResolution);
    // The 1.0 format lists each supported rate as a 3-byte value, after their count.
    w.U8(static_cast<uint8_t>(std::size(SupportedRates)));
    for (uint32_t rate : SupportedRates) w.U24(rate);
    Endpoint(w, s.endpoint, s.attributes, l.IsoPacketBytes(s.channels), 1, true);
    // bmAttributes bit 0: the endpoint has a sampling frequency control.
    w.Begin(Usb::CsEndpointType).U8(Audio::EpGeneral).U8(0x01).U8(0).U16(0);
  }
  // 0x11 marks an isochronous endpoint used for feedback, with 4-byte packets.
  if (s.feedback) Endpoint(w, FeedbackEndpoint, 0x11, 4, l.High() ? 4 : 1, !l.Uac2());
}

std::vector<uint8_t> Configuration(const TavraOptions &options, UsbSpeed speed, uint8_t value, uint8_t type) {
  Layout l{options, speed};
  DescriptorWriter w;
  // wTotalLength starts as 0 and is written at the end; then come the interface count, the
  // configuration value, no string, bus powered (0x80) and 250 units of 2 mA.
  w.Begin(type).U16(0).U8(InterfaceCount).U8(value).U8(0).U8(0x80).U8(250);
  VendorInterface(w, l);
  if (l.Uac2()) {
    // Only the 2.0 layout groups the audio interfaces with an association, which also names the
    // product string.
    w.Begin(Usb::InterfaceAssociationType).U8(ControlInterface).U8(InterfaceCount - 1).U8(Audio::InterfaceClass);
    w.U8(0).U8(Audio::ProtocolVersion2).U8(ProductIndex);
    AudioControl2(w);
  } else {
    AudioControl1(w);
  }
  MidiStreaming(w, l);
  // Asynchronous endpoints; without an explicit feedback endpoint the capture
  // endpoint doubles as implicit feedback (usage bits 0b10). A 1.0 device
  // plays adaptively.
  bool feedback = options.explicitFeedback;
  uint8_t outAttributes = l.Uac2() ? 0x05 : 0x09;
  uint8_t inAttributes = feedback || !l.Uac2() ? 0x05 : 0x25;
  Streaming(w, l, {PlaybackInterface, PlaybackTerminal, PlaybackChannels, PlaybackEndpoint, outAttributes, feedback},
            nullptr);
  // captureFormat receives the capture format descriptor's position for the length defects below;
  // playback passes nullptr.
  size_t captureFormat = 0;
  Streaming(w, l, {CaptureInterface, CaptureTerminal, CaptureChannels, CaptureEndpoint, inAttributes, false},
            &captureFormat);
  // last is taken before Finish, while the capture interface's final descriptor is still open.
  size_t last = w.Current();
  std::vector<uint8_t> bytes = w.Finish();
  // The true size, used unless a defect overrides it.
  uint16_t total = static_cast<uint16_t>(bytes.size());
  switch (options.lengthDefect) {
    case LengthDefect::None:
      break;
    case LengthDefect::TotalLengthBelow9:
      // 8 is less than the 9-byte configuration header itself.
      total = 8;
      break;
    case LengthDefect::ZeroLength:
      // ZeroLength and OneLength corrupt only the capture format descriptor's length byte.
      bytes[captureFormat] = 0;
      break;
    case LengthDefect::OneLength:
      bytes[captureFormat] = 1;
      break;
    case LengthDefect::PastTotalLength:
      // Adding 16 makes the last descriptor claim bytes beyond wTotalLength; the sum wraps modulo
      // 256.
      bytes[last] = static_cast<uint8_t>(bytes[last] + 16);
      break;
  }
  // The total is written after the defects so TotalLengthBelow9 takes effect; the other defects
  // keep the true size.
  bytes[2] = static_cast<uint8_t>(total);
  bytes[3] = static_cast<uint8_t>(total >> 8);
  return bytes;
}

std::vector<uint8_t> DeviceDescriptor(const TavraOptions &options) {
  USB_DEVICE_DESCRIPTOR d{};
  d.bLength = sizeof d;
  d.bDescriptorType = Usb::DeviceType;
  d.bcdUSB = 0x0200;
  // Class, subclass and protocol from the interface association.
  d.bDeviceClass = 0xEF;
  d.bDeviceSubClass = 0x02;
  d.bDeviceProtocol = 0x01;
  d.bMaxPacketSize0 = 64;
  d.idVendor = VendorId;
  d.idProduct = ProductId;
  d.bcdDevice = options.bcdDevice;
  d.iManufacturer = ManufacturerIndex;
  d.iProduct = ProductIndex;
  // Matches the configurations BuildTavraDescriptors makes, with values 1 to configurationCount.
  d.bNumConfigurations = options.configurationCount;
  std::vector<uint8_t> bytes(sizeof d);
  // The descriptor is copied byte for byte from the struct, so the struct's memory layout is what
  // gets sent.
  std::memcpy(bytes.data(), &d, sizeof d);
  return bytes;
}

// The fields a device keeps at either speed: bcdUSB, class, subclass,
// protocol, bMaxPacketSize0 and bNumConfigurations.
std::vector<uint8_t> Qualifier(const std::vector<uint8_t> &device) {
  USB_DEVICE_DESCRIPTOR d;
  // device must hold at least a whole device descriptor, as DeviceDescriptor's output does.
  std::memcpy(&d, device.data(), sizeof d);
  // The final 0 is bReserved.
  USB_DEVICE_QUALIFIER_DESCRIPTOR q{sizeof q,          Usb::DeviceQualifierType, d.bcdUSB,
                                 d.bDeviceClass,    d.bDeviceSubClass,        d.bDeviceProtocol,
                                 d.bMaxPacketSize0, d.bNumConfigurations,     0};
  std::vector<uint8_t> bytes(sizeof q);
  std::memcpy(bytes.data(), &q, sizeof q);
  return bytes;
}

}  // namespace

std::vector<uint8_t> StringDescriptor(std::u16string_view text) {
  // UTF-16LE text after a two-byte header: "AB" gives 6, the string type, then 41 00 42 00.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(2 + 2 * text.size()), Usb::StringType};
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

DescriptorSet BuildTavraDescriptors(const TavraOptions &options) {
  DescriptorSet set;
  set.device = DeviceDescriptor(options);
  // A high-speed device also describes itself at the other speed.
  if (options.speed == UsbSpeed::High) set.qualifier = Qualifier(set.device);
  // The other speed is the one the other-speed configurations describe.
  UsbSpeed other = options.speed == UsbSpeed::High ? UsbSpeed::Full : UsbSpeed::High;
  // Configuration values run from 1, so index i in configurations holds value i + 1; otherSpeed is
  // filled in step only for high-speed devices.
  for (uint8_t value = 1; value <= options.configurationCount; ++value) {
    set.configurations.push_back(Configuration(options, options.speed, value, Usb::ConfigurationType));
    if (!set.qualifier.empty())
      set.otherSpeed.push_back(Configuration(options, other, value, Usb::OtherSpeedConfigurationType));
  }
  // String 0 lists the single supported language, English (US), as a little-endian LANGID.
  set.strings[0] = {4, Usb::StringType, static_cast<uint8_t>(Usb::LangIdEnglishUs),
                    static_cast<uint8_t>(Usb::LangIdEnglishUs >> 8)};
  // These indexes match the ones the device descriptor points at.
  set.strings[ManufacturerIndex] = StringDescriptor(ManufacturerName);
  set.strings[ProductIndex] = StringDescriptor(ProductName);
  return set;
}

}  // namespace Simulator
