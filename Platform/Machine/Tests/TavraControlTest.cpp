// The TavraControl request's checks: sizes against what arrived, then the
// values; what is accepted encodes back to the same request.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <machine/TavraControl.h>
#include <winerror.h>

namespace {

using machine::TavraAction;
using machine::TavraCommand;

// Builds a command on port 3, inside the 1..127 range the decoder accepts, with every other field
// at its default.
TavraCommand Command(TavraAction action) {
  TavraCommand command;
  command.port = 3;
  command.action = action;
  return command;
}

// Views the request's first bytes as its fixed body so a case can edit one field in place. The
// request must be at least that long.
machine::TavraControlRequest &BodyOf(std::vector<uint8_t> &request) {
  return *reinterpret_cast<machine::TavraControlRequest *>(request.data());
}

TEST(TavraControlTest, EveryCommandDecodesToItself) {
  std::vector<TavraCommand> commands;
  // Action numbers run from 1 to kLastTavraAction; 0 is refused as unknown.
  for (uint32_t action = 1; action <= machine::kLastTavraAction; ++action)
    commands.push_back(Command(static_cast<TavraAction>(action)));
  for (TavraCommand &command : commands) {
    command.value = 0x83;
    command.value2 = 48000;
    // Only the actions that carry a payload get items, so each payload kind goes through encode
    // and decode once.
    if (command.action == TavraAction::PlayMidi)
      command.midi = {{0, {0x09, 0x90, 0x40, 0x7F}, 0}, {10000, {0x08, 0x80, 0x40, 0}, 0}};
    if (command.action == TavraAction::AddFaultRules)
      command.faults = {{0x21, 0xFF, 0x01, 0xFF, 0x0100, 0xFF00, 0x8001, 0xFFFF, 0, machine::kTavraFaultForGood}};
    if (command.action == TavraAction::InjectPackets) command.packets = {{0, 7, 3, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}};
  }
  for (const TavraCommand &command : commands) {
    std::vector<uint8_t> request = machine::EncodeTavraControl(command);
    TavraCommand decoded;
    std::string why;
    EXPECT_EQ(machine::DecodeTavraControl(request.data(), request.size(), decoded, why), 0u) << why;
    EXPECT_TRUE(decoded == command) << static_cast<uint32_t>(command.action);
  }
}

// Each case spoils a good request; the command given stays as it was.
TEST(TavraControlTest, RequestsThatLieOrCarryWhatTheyMayNotAreRefused) {
  // One fault rule makes a 20-byte payload, the item size the messages below quote. Its byte 12 is
  // the rule's action, and inject carries a single packet whose kind and count the cases edit.
  TavraCommand faults = Command(TavraAction::AddFaultRules);
  faults.faults.push_back({0x21, 0xFF, 0x01, 0xFF, 0, 0, 0x8001, 0xFFFF, 0, 1});
  TavraCommand inject = Command(TavraAction::InjectPackets);
  inject.packets.push_back({0, 6, 1, 0});
  struct Case {
    const char *name;
    TavraCommand command;
    std::function<void(std::vector<uint8_t> &)> spoil;
    uint32_t error;
    const char *why;
  };
  // grow appends zero bytes past what payloadBytes states, so the stated and arrived sizes
  // disagree.
  auto grow = [](size_t bytes) { return [bytes](std::vector<uint8_t> &r) { r.resize(r.size() + bytes); }; };
  const Case cases[] = {
      {"payload stated larger", faults, [](auto &r) { BodyOf(r).payloadBytes += 20; }, ERROR_BAD_LENGTH,
       "payload stated as 40 bytes, 20 arrived"},
      {"payload stated smaller", faults, [](auto &r) { BodyOf(r).payloadBytes = 4; }, ERROR_BAD_LENGTH,
       "payload stated as 4 bytes, 20 arrived"},
      {"bytes past the stated payload", faults, grow(8), ERROR_BAD_LENGTH, "payload stated as 20 bytes, 28 arrived"},
      {"part of an item", faults,
       [](auto &r) {
         // Dropping 4 bytes and stating 16 keeps the stated size equal to what arrived, so only
         // the whole-item check can fail.
         r.resize(r.size() - 4);
         BodyOf(r).payloadBytes = 16;
       },
       ERROR_BAD_LENGTH, "payload of 16 bytes is not whole items of 20"},
      {"no items", faults,
       [](auto &r) {
         // Cutting to the bare body and stating 0 shows that fault rules need at least one item.
         r.resize(sizeof(machine::TavraControlRequest));
         BodyOf(r).payloadBytes = 0;
       },
       ERROR_BAD_LENGTH, "payload of 0 bytes is not whole items of 20"},
      {"a payload for an action without one", Command(TavraAction::Loopback),
       [](auto &r) {
         // Loopback, action 1, takes no payload, so even a consistent 16-byte one is refused.
         r.resize(r.size() + 16);
         BodyOf(r).payloadBytes = 16;
       },
       ERROR_BAD_LENGTH, "action 1 takes no payload, 16 bytes arrived"},
      {"shorter than the body", Command(TavraAction::Loopback), [](auto &r) { r.resize(24); }, ERROR_BAD_LENGTH,
       "request of 24 bytes, shorter than its body"},
      {"port 0", Command(TavraAction::Loopback), [](auto &r) { BodyOf(r).port = 0; }, ERROR_INVALID_PARAMETER,
       "port 0 outside 1..127"},
      {"port 128", Command(TavraAction::Loopback), [](auto &r) { BodyOf(r).port = 128; }, ERROR_INVALID_PARAMETER,
       "port 128 outside 1..127"},
      {"action 0", Command(TavraAction::Loopback), [](auto &r) { BodyOf(r).action = 0; }, ERROR_INVALID_PARAMETER,
       "unknown action 0"},
      {"an action past the last", Command(TavraAction::Loopback),
       [](auto &r) { BodyOf(r).action = machine::kLastTavraAction + 1; }, ERROR_INVALID_PARAMETER, "unknown action"},
      {"an unknown fault", faults, [](auto &r) { r[sizeof(machine::TavraControlRequest) + 12] = 5; },
       ERROR_INVALID_PARAMETER, "fault rule with unknown action 5"},
      {"an unknown packet kind", inject, [](auto &r) { r[sizeof(machine::TavraControlRequest)] = 3; },
       ERROR_INVALID_PARAMETER, "injected packet of unknown kind 3"},
      {"a packet count of 0", inject, [](auto &r) { r[sizeof(machine::TavraControlRequest) + 8] = 0; },
       ERROR_INVALID_PARAMETER, "injected packet with count 0"},
      {"too many packets", inject,
       [](auto &r) {
         // The expected text puts kMaxInjectedPackets at 65536. The 32-bit count sits 8 bytes into
         // the packet, after the kind byte at offset 0.
         uint32_t many = machine::kMaxInjectedPackets + 1;
         std::memcpy(&r[sizeof(machine::TavraControlRequest) + 8], &many, sizeof many);
       },
       ERROR_INVALID_PARAMETER, "65537 injected packets, more than 65536"},
  };
  for (const Case &c : cases) {
    // Each case spoils a fresh encoding of a good command, so only its own change sets it apart
    // from an accepted request.
    std::vector<uint8_t> request = machine::EncodeTavraControl(c.command);
    c.spoil(request);
    // out starts as a distinct ClockDrift command, so the check below shows that a refusal leaves
    // it untouched rather than cleared or partly filled.
    TavraCommand out = Command(TavraAction::ClockDrift);
    std::string why;
    EXPECT_EQ(machine::DecodeTavraControl(request.data(), request.size(), out, why), c.error) << c.name;
    // Reasons are matched as substrings, which lets the past-the-last case ignore the number it
    // quotes.
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    EXPECT_TRUE(out == Command(TavraAction::ClockDrift)) << c.name;
  }
}

}  // namespace
