// The USB, USB Audio (1.0 and 2.0) and USB-MIDI 1.0 constants the simulated
// device speaks. The standard descriptor layouts are the kernel's own
// (usb100.h, usb200.h), so the device and the host share one declaration.
// Multi-byte fields are little-endian on the wire, as on the hosts this runs
// on.
#pragma once

#include <cstddef>
#include <cstdint>

#include <usb200.h>

namespace Simulator {

namespace Usb {
// Descriptor types.
constexpr uint8_t DeviceType = 0x01;
constexpr uint8_t ConfigurationType = 0x02;
constexpr uint8_t StringType = 0x03;
constexpr uint8_t InterfaceType = 0x04;
constexpr uint8_t EndpointType = 0x05;
constexpr uint8_t DeviceQualifierType = 0x06;
constexpr uint8_t OtherSpeedConfigurationType = 0x07;
constexpr uint8_t InterfaceAssociationType = 0x0B;
constexpr uint8_t CsInterfaceType = 0x24;
constexpr uint8_t CsEndpointType = 0x25;

// bmRequestType fields.
constexpr uint8_t DirectionIn = 0x80;
constexpr uint8_t TypeMask = 0x60;
constexpr uint8_t TypeStandard = 0x00;
constexpr uint8_t TypeClass = 0x20;
constexpr uint8_t TypeVendor = 0x40;
constexpr uint8_t RecipientMask = 0x1F;
constexpr uint8_t RecipientDevice = 0;
constexpr uint8_t RecipientInterface = 1;
constexpr uint8_t RecipientEndpoint = 2;

// Standard requests.
constexpr uint8_t GetStatus = 0;
constexpr uint8_t ClearFeature = 1;
constexpr uint8_t SetFeature = 3;
constexpr uint8_t SetAddress = 5;
constexpr uint8_t GetDescriptor = 6;
constexpr uint8_t GetConfiguration = 8;
constexpr uint8_t SetConfiguration = 9;
constexpr uint8_t GetInterface = 10;
constexpr uint8_t SetInterface = 11;
constexpr uint16_t FeatureEndpointHalt = 0;
constexpr uint16_t FeatureRemoteWakeup = 1;

// Endpoint transfer types (bmAttributes bits 1..0).
constexpr uint8_t TransferIsochronous = 1;
constexpr uint8_t TransferBulk = 2;
constexpr uint8_t TransferInterrupt = 3;

constexpr uint16_t LangIdEnglishUs = 0x0409;
}  // namespace Usb

namespace Audio {
constexpr uint8_t InterfaceClass = 0x01;
constexpr uint8_t SubclassControl = 0x01;
constexpr uint8_t SubclassStreaming = 0x02;
constexpr uint8_t SubclassMidiStreaming = 0x03;
constexpr uint8_t ProtocolVersion2 = 0x20;
constexpr uint8_t VendorClass = 0xFF;

// Class-specific AudioControl descriptor subtypes (2.0 numbering where they differ).
constexpr uint8_t AcHeader = 0x01;
constexpr uint8_t AcInputTerminal = 0x02;
constexpr uint8_t AcOutputTerminal = 0x03;
constexpr uint8_t AcMixerUnit = 0x04;
constexpr uint8_t AcExtensionUnit2 = 0x09;
constexpr uint8_t AcClockSource = 0x0A;
constexpr uint8_t AcClockSelector = 0x0B;
constexpr uint8_t AsGeneral = 0x01;
constexpr uint8_t AsFormatType = 0x02;
constexpr uint8_t EpGeneral = 0x01;
constexpr uint8_t FormatTypeI = 0x01;
constexpr uint16_t TerminalUsbStreaming = 0x0101;
constexpr uint16_t TerminalLineConnector = 0x0603;
constexpr uint8_t CategoryProAudio = 0x0A;

// Requests: 2.0 CUR / RANGE / MEM; 1.0 SET_CUR / GET_CUR.
constexpr uint8_t Cur = 0x01;
constexpr uint8_t Range = 0x02;
constexpr uint8_t Mem = 0x03;
constexpr uint8_t GetCur1 = 0x81;
// Control selectors: clock source, clock selector, 1.0 endpoint.
constexpr uint8_t SamFreqControl = 0x01;
constexpr uint8_t ClockValidControl = 0x02;
constexpr uint8_t ClockSelectorControl = 0x01;
constexpr uint8_t SamplingFreqControl1 = 0x01;

// USB-MIDI 1.0.
constexpr uint8_t MsHeader = 0x01;
constexpr uint8_t MidiInJack = 0x02;
constexpr uint8_t MidiOutJack = 0x03;
constexpr uint8_t MsGeneral = 0x01;
constexpr uint8_t JackEmbedded = 0x01;
constexpr uint8_t JackExternal = 0x02;
}  // namespace Audio

}  // namespace Simulator
