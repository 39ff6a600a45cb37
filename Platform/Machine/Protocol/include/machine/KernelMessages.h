// Bodies of the requests that drive the daemon's kernel: Tavras plugged into
// and unplugged from USB ports, the PnP manager's stop and remove sequences,
// sleep and resume, the kernel's clock and its pool and verifier state.
#pragma once

#include <machine/Messages.h>

namespace machine {

inline constexpr uint32_t kMaxTavraPort = 127;

// What a plugged Tavra is bound to at its arrival: the package's driver; the
// USB audio class driver on its audio function (a child node publishing only
// an audio interface that streams nothing); or a composite device whose
// parent has the USB device interface and whose interface children have no
// driver (the device tree: DeviceTreeMessages.h).
enum class TavraBinding : uint8_t { PackageDriver = 0, ClassDriver, Composite };
inline constexpr uint8_t kLastTavraBinding = static_cast<uint8_t>(TavraBinding::Composite);

// The simulated Tavra's build options (Simulator::TavraOptions) and its
// binding; zeros and the defaults below are the standard device.
struct TavraVariant {
  uint8_t fullSpeed = 0;
  uint8_t audioClass1 = 0;      // USB Audio 1.0 instead of 2.0
  uint8_t vendorMidi = 0;       // the vendor MIDI wire format
  uint8_t explicitFeedback = 0;
  uint8_t excessEndpoints = 0;
  uint8_t lengthDefect = 0;     // Simulator::LengthDefect, 0 none .. 4
  uint8_t configurations = 1;   // 1..4
  TavraBinding binding = TavraBinding::PackageDriver;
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
// The actions marked "payload" carry their items after the request body
// (`payloadBytes` of them, whole items, at least one); the others carry none.
// The "read" actions answer items after the reply, from item `value2` on.
enum class TavraAction : uint32_t {
  Loopback = 1,      // value: on; capture returns the playback channels
  MidiEcho,          // value: on; MIDI OUT comes back on MIDI IN
  CompletionLag,     // value: frames isochronous URBs complete late
  ExternalClock,     // value: source entity (0x82, 0x83); value2: rate, 0 no signal
  ReadControlLog,    // read: the control requests so far, as TavraControlRecords
  ClearControlLog,
  PlayMidi,          // payload: TavraMidiEvents the device sends on MIDI IN once due
  AddFaultRules,     // payload: TavraFaultRules, tried after those added before
  ClearFaultRules,
  InjectPackets,     // payload: TavraInjectedPackets, the next capture IN packets
  ClockDrift,        // value: the device clock's error in parts per million (int32)
  ReadMidiReceived,  // read: value: cable (0..15); the MIDI OUT packets of that cable, 4 bytes each
  ReadPlayback,      // read: value: channel (0..5); its recorded samples, int32 each
  ReadIsoPackets,    // read: value: 0 capture IN, 1 playback OUT; TavraIsoPackets
};
inline constexpr uint32_t kLastTavraAction = static_cast<uint32_t>(TavraAction::ReadIsoPackets);

struct TavraControlRequest {
  MessageHeader header;
  uint32_t port;
  uint32_t action;  // TavraAction
  uint32_t value;
  uint32_t value2;
  uint32_t payloadBytes;  // items that follow this body
  uint32_t reserved;
};
static_assert(sizeof(TavraControlRequest) == 40 && offsetof(TavraControlRequest, payloadBytes) == 32);

// One scripted MIDI IN packet (USB-MIDI 1.0 event packet, byte 0 = cable << 4
// | code index), due `delay` (100 ns units) after the device takes the script.
struct TavraMidiEvent {
  uint64_t delay;
  uint8_t packet[4];
  uint32_t reserved;
};
static_assert(sizeof(TavraMidiEvent) == 16 && offsetof(TavraMidiEvent, packet) == 8);

// A control pipe fault (Simulator::FaultRule): SETUP fields match where their
// mask has bits; the action spoils `count` matching requests (all ones: for
// good).
enum class TavraFault : uint32_t { Stall = 0, NoAnswer, ShortAnswer, WrongType, Unplug };
inline constexpr uint32_t kTavraFaultForGood = 0xFFFFFFFF;
struct TavraFaultRule {
  uint8_t requestType;
  uint8_t requestTypeMask;
  uint8_t request;
  uint8_t requestMask;
  uint16_t value;
  uint16_t valueMask;
  uint16_t index;
  uint16_t indexMask;
  uint32_t action;  // TavraFault
  uint32_t count;
};
static_assert(sizeof(TavraFaultRule) == 20 && offsetof(TavraFaultRule, action) == 12);

// `count` capture IN packets that replace what the clock would send: with
// `samples` frames, empty, or failed.
enum class TavraPacketKind : uint32_t { Samples = 0, Empty, Failed };
inline constexpr uint32_t kMaxInjectedPackets = 65536;  // per request, all items together
struct TavraInjectedPacket {
  uint32_t kind;  // TavraPacketKind
  uint32_t samples;
  uint32_t count;
  uint32_t reserved;
};
static_assert(sizeof(TavraInjectedPacket) == 16);

// One control transfer the device saw: its SETUP bytes, how it ended
// (Simulator::Outcome), the data length moved and the data stage's first
// bytes (the OUT data sent or the IN answer; zero past what moved).
struct TavraControlRecord {
  uint8_t setup[8];
  uint32_t outcome;
  uint32_t length;
  uint8_t data[8];
};
static_assert(sizeof(TavraControlRecord) == 24);

// One isochronous packet as the device saw it: its bus interval's start
// (100 ns units) and its sample frames (0 for an empty or failed IN packet).
struct TavraIsoPacket {
  int64_t start;
  uint32_t samples;
  uint32_t reserved;
};
static_assert(sizeof(TavraIsoPacket) == 16);

struct TavraControlReply {
  ReplyHeader reply;
  uint32_t count;  // items that follow, from the first asked for (as many as fit)
  uint32_t total;  // items the device holds in all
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
  uint64_t lateFrames;      // real-time frames the clock was woken too late for
  uint64_t lateDpcs;        // DPCs begun a frame or more after they were queued
};
static_assert(sizeof(KernelStateReply) == 72);

// The kernel-streaming stand-in's property fault plan (tools only; it
// replaces the plan, no rules clear it): `ruleCount` rules follow the body,
// each followed by its `answerBytes`. A rule takes the property requests of
// its set and id (and direction: 1 get, 2 set, 0 either) after letting
// `after` of them through, `times` of them (0: every one), and fails each
// with `status` or, when that is success, answers its bytes.
inline constexpr uint32_t kMaxPropertyFaultRules = 64;
inline constexpr uint32_t kMaxPropertyFaultAnswer = 4096;
struct PropertyFaultRule {
  uint8_t set[16];  // the property set's GUID as it lies in memory
  uint32_t id;
  uint32_t flags;
  uint32_t after;
  uint32_t times;
  int32_t status;  // NTSTATUS
  uint32_t answerBytes;
};
static_assert(sizeof(PropertyFaultRule) == 40 && offsetof(PropertyFaultRule, answerBytes) == 36);

struct PlanPropertyFaultsRequest {
  MessageHeader header;
  uint32_t ruleCount;
  uint32_t reserved;
};
static_assert(sizeof(PlanPropertyFaultsRequest) == 24);

}  // namespace machine
