// The PnP test driver's one request, shared by the driver (kernel side) and
// the tests: what PnP and power requests its device received, and the
// hardware ids it read from the bus at its last start.
#pragma once

#include <cstdint>

#include <guiddef.h>

// {0b6d2c41-7f3e-4a19-8d52-c4e9a1b07f63}
inline constexpr GUID kPnpTestCategory = {
    0x0b6d2c41, 0x7f3e, 0x4a19, {0x8d, 0x52, 0xc4, 0xe9, 0xa1, 0xb0, 0x7f, 0x63}};

#define IOCTL_PNP_TEST_STATE CTL_CODE(FILE_DEVICE_UNKNOWN, 0x840, METHOD_BUFFERED, FILE_ANY_ACCESS)

// Log entries: a PnP request is its published minor number; a power request
// is kPowerMark | its minor number, followed by the device power state it
// carried.
inline constexpr uint8_t kPowerMark = 0x80;
enum PnpTestEntry : uint8_t {
  kStartDevice = 0x00,
  kQueryRemove = 0x01,
  kRemoveDevice = 0x02,
  kCancelRemove = 0x03,
  kStopDevice = 0x04,
  kQueryStop = 0x05,
  kCancelStop = 0x06,
  kQueryCapabilities = 0x09,
  kSurpriseRemoval = 0x17,
  kSetPower = kPowerMark | 0x02,
  kQueryPower = kPowerMark | 0x03,
  kD0 = 1,
  kD3 = 4,
};

struct PnpTestState {
  uint32_t count;                // entries in `log`
  uint8_t log[60];               // IRP_MJ_PNP minors, power requests as above
  int32_t nullBufferStatus;      // IoGetDeviceProperty with no buffer
  uint32_t hardwareIdBytes;      // the length it answered
  char16_t hardwareIds[64];      // REG_MULTI_SZ
};
static_assert(sizeof(PnpTestState) == 200);

// Traffic the driver sends the Tavra for the tests that read back what the
// device received (test code only): kUsbConfigure selects the configuration
// with the MIDI interface and both streaming interfaces at alternate
// setting 1; then MIDI OUT sends `data` on the bulk OUT pipe, MIDI IN reads
// one transfer (up to `bytes`), isochronous OUT sends `data` as
// kUsbIsoPackets equal packets, isochronous IN reads kUsbIsoPackets packets
// of up to kUsbDataBytes / kUsbIsoPackets bytes.
// Each waits at most kUsbWaitMs for the device, then cancels.
#define IOCTL_PNP_TEST_USB CTL_CODE(FILE_DEVICE_UNKNOWN, 0x841, METHOD_BUFFERED, FILE_ANY_ACCESS)

enum PnpTestUsbOperation : uint32_t {
  kUsbConfigure = 1,
  kUsbMidiOut,
  kUsbMidiIn,
  kUsbIsoOut,
  kUsbIsoIn,
};
inline constexpr uint32_t kUsbIsoPackets = 8;
inline constexpr uint32_t kUsbWaitMs = 2000;
inline constexpr uint32_t kUsbDataBytes = 2048;

struct PnpTestUsbRequest {
  uint32_t operation;  // PnpTestUsbOperation
  uint32_t bytes;      // of `data` to send, or to read
  uint8_t data[kUsbDataBytes];
};
static_assert(sizeof(PnpTestUsbRequest) == 8 + kUsbDataBytes);

struct PnpTestUsbResult {
  int32_t status;  // the URB's IRP
  uint32_t bytes;  // moved
  uint32_t packetBytes[kUsbIsoPackets];
  uint32_t packetStatus[kUsbIsoPackets];  // USBD_STATUS per packet
  uint8_t data[kUsbDataBytes];            // what an IN read
};
static_assert(sizeof(PnpTestUsbResult) == 8 + 8 * kUsbIsoPackets + kUsbDataBytes);
