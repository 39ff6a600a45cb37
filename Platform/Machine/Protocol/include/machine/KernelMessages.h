// Bodies of the requests that drive the daemon's kernel: Tavras plugged into
// and unplugged from USB ports, the PnP manager's stop and remove sequences,
// sleep and resume, the kernel's clock and its pool and verifier state.
#pragma once

#include <machine/Messages.h>

namespace machine {

inline constexpr uint32_t kMaxTavraPort = 127;

// The simulated Tavra's build options (Simulator::TavraOptions); zeros and
// the defaults below are the standard device.
struct TavraVariant {
  uint8_t fullSpeed = 0;
  uint8_t audioClass1 = 0;      // USB Audio 1.0 instead of 2.0
  uint8_t vendorMidi = 0;       // the vendor MIDI wire format
  uint8_t explicitFeedback = 0;
  uint8_t excessEndpoints = 0;
  uint8_t lengthDefect = 0;     // Simulator::LengthDefect, 0 none .. 4
  uint8_t configurations = 1;   // 1..4
  uint8_t reserved = 0;
  uint16_t bcdDevice = 0x1234;
  uint16_t reserved2 = 0;
  uint32_t initialRate = 48000;
};
static_assert(sizeof(TavraVariant) == 16);

// The reply is a PnpReply once the device has arrived: the driver loaded,
// added and started (or the step that failed).
struct PlugTavraRequest {
  MessageHeader header;
  uint32_t port;  // 1..kMaxTavraPort
  uint32_t reserved;
  TavraVariant variant;
};
static_assert(sizeof(PlugTavraRequest) == 40);

// The answer to a plug, a PnP sequence or a power change, once the PnP
// manager has sent it: the status of the IRP that failed (or of the driver's
// load), success when none did.
struct PnpReply {
  ReplyHeader reply;
  int32_t status;  // NTSTATUS
  uint32_t reserved;
};
static_assert(sizeof(PnpReply) == 32);

// What the PnP manager sends the device stack on a port.
enum class PnpAction : uint32_t {
  Unplug = 1,            // surprise removal; remove once the last handle is closed
  Rebalance,             // query stop, stop, start
  CancelledStop,         // query stop, cancel stop
  Disable,               // query remove, remove (vetoed while handles are open)
  CancelledDisable,      // query remove, cancel remove
};

struct PnpRequest {
  MessageHeader header;
  uint32_t port;
  uint32_t action;  // PnpAction
};
static_assert(sizeof(PnpRequest) == 24);

// Sleep (query power, then D3) or resume (D0) every started device.
struct PowerRequest {
  MessageHeader header;
  uint32_t sleep;
  uint32_t reserved;
};
static_assert(sizeof(PowerRequest) == 24);

// Scripts or reads the Tavra on a port; the reply is a TavraControlReply.
enum class TavraAction : uint32_t {
  Loopback = 1,      // value: on; capture returns the playback channels
  MidiEcho,          // value: on; MIDI OUT comes back on MIDI IN
  CompletionLag,     // value: frames isochronous URBs complete late
  ExternalClock,     // value: source entity (0x82, 0x83); value2: rate, 0 no signal
  ReadControlLog,    // the control requests so far, as TavraControlRecords
  ClearControlLog,
};

struct TavraControlRequest {
  MessageHeader header;
  uint32_t port;
  uint32_t action;  // TavraAction
  uint32_t value;
  uint32_t value2;
};
static_assert(sizeof(TavraControlRequest) == 32);

// One control transfer the device saw: its SETUP bytes, how it ended
// (Simulator::Outcome) and the data length moved.
struct TavraControlRecord {
  uint8_t setup[8];
  uint32_t outcome;
  uint32_t length;
};
static_assert(sizeof(TavraControlRecord) == 16);

struct TavraControlReply {
  ReplyHeader reply;
  uint32_t records;  // TavraControlRecords that follow
  uint32_t reserved;
};
static_assert(sizeof(TavraControlReply) == 32);

// Moves a stepped kernel clock forward by `units` (100 ns); 0 only reads.
// The reply is a KernelClockReply.
struct StepKernelRequest {
  MessageHeader header;
  int64_t units;
};
static_assert(sizeof(StepKernelRequest) == 24);

struct KernelClockReply {
  ReplyHeader reply;
  int64_t interruptTime;  // 100 ns units
  int64_t performanceCounter;
  int64_t performanceFrequency;
  uint32_t stepped;
  uint32_t running;  // 0: no kernel in this daemon yet
};
static_assert(sizeof(KernelClockReply) == 56);

// The reply to Op::KernelState: totals, then `textBytes` of UTF-8 lines:
// "pool <tag> <blocks> <bytes>" per tag with live blocks, then
// "verifier <rule>: <text>" per report.
struct KernelStateReply {
  ReplyHeader reply;
  uint64_t poolBlocks;
  uint64_t poolBytes;
  uint32_t verifierReports;
  uint32_t tavras;          // plugged
  uint32_t driverLoaded;
  uint32_t textBytes;
};
static_assert(sizeof(KernelStateReply) == 56);

}  // namespace machine
