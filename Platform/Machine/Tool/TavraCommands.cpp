/*
 * Parses "tavra PORT VERB ..." and turns each verb into one Machine call on the Tavra at that
 * port. RunTavraCommand checks the port, then tries each verb in turn against its operand count.
 * The helpers parse hex fields with masks, fault rules, timed MIDI packets and injected packet
 * kinds. Setting verbs end in Done, which turns a nonzero machine error into exit 1. Reading verbs
 * print what the machine returns, or call Failed when it returns nothing. A line matching no verb
 * gives 2.
 */
#include "TavraCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace machine {

const char kTavraUsage[] =
    "<port> loopback|midi-echo on|off | lag <frames> | drift <ppm>\n"
    "| clock 82|83 <rate, 0 no signal> | log [clear] | faults-clear\n"
    "| midi <packet hex>[@<ms>]... | midi-received <cable>\n"
    "| fault stall|no-answer|short|wrong-type|unplug <type> <request> <value> <index> [count]\n"
    "|   (each field hex, hex/mask or *)\n"
    "| inject samples:<n>|empty|failed[x<count>]...\n"
    "| playback <channel> | packets in|out";

namespace {

// A whole number of at most 32 bits.
bool Number(const std::string &text, int base, unsigned long &value) {
  // The whole text must lie in 0..UINT32_MAX; value is 0 on failure, and an empty text or a sign
  // fails.
  const std::optional<uint64_t> number = tool::ParseUnsigned(text, base, 0, UINT32_MAX);
  value = number.value_or(0);
  return number.has_value();
}

// "*" any, "HEX" exactly, "HEX/MASK".
template <typename Field>
bool MatchField(const std::string &text, Field &value, Field &mask) {
  // m starts as the field's all-ones mask, so plain "HEX" sets every mask bit, while "*" gives
  // value and mask 0. For an 8-bit field, "40/f0" gives value 0x40 and mask 0xF0.
  unsigned long v = 0, m = static_cast<Field>(~Field{0});
  if (text == "*") return value = 0, mask = 0, true;
  size_t slash = text.find('/');
  if (!Number(text.substr(0, slash), 16, v) || (slash != std::string::npos && !Number(text.substr(slash + 1), 16, m)))
    return false;
  // Values wider than the field are refused, not truncated: "100" fails for an 8-bit field.
  if (v > static_cast<Field>(~Field{0}) || m > static_cast<Field>(~Field{0})) return false;
  value = static_cast<Field>(v);
  mask = static_cast<Field>(m);
  return true;
}

int Done(uint32_t error, const char *what) {
  if (error == 0) return 0;
  std::fprintf(stderr, "emhost: tavra %s refused (error %u; see emhost recorder)\n", what, error);
  return 1;
}

int Failed(const char *what) {
  std::fprintf(stderr, "emhost: tavra %s: no Tavra on that port, or the request was refused\n", what);
  return 1;
}

// Indexed by the record's outcome; values past the table print "?".
const char *OutcomeName(uint32_t outcome) {
  static const char *const kNames[] = {"completed", "stall", "nak", "no-answer", "device-gone"};
  return outcome < std::size(kNames) ? kNames[outcome] : "?";
}

bool ParseFault(char **words, int count, TavraFaultRule &rule) {
  static const char *const kActions[] = {"stall", "no-answer", "short", "wrong-type", "unplug"};
  if (count != 5 && count != 6) return false;
  rule = {};
  // UINT32_MAX marks "no action found", so an unknown action word fails the check below.
  rule.action = UINT32_MAX;
  for (uint32_t i = 0; i < std::size(kActions); ++i)
    if (std::strcmp(words[0], kActions[i]) == 0) rule.action = i;
  // Without a sixth word the count is kTavraFaultForGood.
  unsigned long times = kTavraFaultForGood;
  // Fields are parsed left to right and stop at the first failure; the comma expression stores the
  // count only after every other part succeeded.
  return rule.action != UINT32_MAX && MatchField(words[1], rule.requestType, rule.requestTypeMask) &&
         MatchField(words[2], rule.request, rule.requestMask) && MatchField(words[3], rule.value, rule.valueMask) &&
         MatchField(words[4], rule.index, rule.indexMask) && (count == 5 || Number(words[5], 10, times)) &&
         (rule.count = static_cast<uint32_t>(times), true);
}

// "0990407f" or "0990407f@5" (due 5 ms after the device takes the script).
bool ParseMidi(const std::string &word, TavraMidiEvent &event) {
  size_t at = word.find('@');
  std::string hex = word.substr(0, at);
  unsigned long packet = 0, ms = 0;
  // The packet must be exactly 8 hex digits; the shift below takes the bytes from the top, so
  // "0990407f" gives 09 90 40 7f.
  if (hex.size() != 8 || !Number(hex, 16, packet) || (at != std::string::npos && !Number(word.substr(at + 1), 10, ms)))
    return false;
  event = {};
  // Milliseconds times 10000 is the delay in 100 ns units: "@5" becomes 50000.
  event.delay = static_cast<uint64_t>(ms) * 10000;
  for (int i = 0; i < 4; ++i) event.packet[i] = static_cast<uint8_t>(packet >> (24 - 8 * i));
  return true;
}

// "samples:6", "empty", "failed", each optionally "x<count>".
bool ParseInjected(const std::string &word, TavraInjectedPacket &packet) {
  // Splits at the first 'x': "samples:6x3" gives kind "samples:6" and count 3; without an 'x' the
  // count stays 1.
  size_t times = word.find('x');
  std::string kind = word.substr(0, times);
  unsigned long count = 1, samples = 0;
  if (times != std::string::npos && !Number(word.substr(times + 1), 10, count)) return false;
  packet = {};
  packet.count = static_cast<uint32_t>(count);
  if (kind == "empty")
    packet.kind = static_cast<uint32_t>(TavraPacketKind::Empty);
  else if (kind == "failed")
    packet.kind = static_cast<uint32_t>(TavraPacketKind::Failed);
  else if (kind.rfind("samples:", 0) == 0 && Number(kind.substr(8), 10, samples))
    packet.samples = static_cast<uint32_t>(samples);
  else
    return false;
  return true;
}

}  // namespace

int RunTavraCommand(Machine &machine, int first, int argc, char **argv) {
  unsigned long port = 0, number = 0;
  // The port must be decimal in 1..kMaxTavraPort, and a verb word must follow.
  if (argc - first < 2 || !Number(argv[first], 10, port) || port < 1 || port > kMaxTavraPort) return 2;
  const auto at = static_cast<uint32_t>(port);
  const std::string verb = argv[first + 1];
  char **words = argv + first + 2;
  const int count = argc - first - 2;
  // Operand shapes shared by several verbs: exactly one decimal word, or exactly one "on"/"off".
  const bool oneNumber = count == 1 && Number(words[0], 10, number);
  const bool onOff = count == 1 && (std::strcmp(words[0], "on") == 0 || std::strcmp(words[0], "off") == 0);
  // words[0][1] is 'n' only for "on", so "on" passes true.
  if (verb == "loopback" && onOff)
    return Done(machine.ControlTavra(at, TavraAction::Loopback, words[0][1] == 'n'), "loopback");
  if (verb == "midi-echo" && onOff)
    return Done(machine.ControlTavra(at, TavraAction::MidiEcho, words[0][1] == 'n'), "midi-echo");
  if (verb == "lag" && oneNumber)
    return Done(machine.ControlTavra(at, TavraAction::CompletionLag, static_cast<uint32_t>(number)), "lag");
  if (verb == "drift" && count == 1) {
    // drift alone accepts a sign; the int32 is passed as its 32-bit pattern, so -5 reaches the
    // machine as 0xFFFFFFFB.
    const std::optional<int64_t> ppm = tool::ParseSigned(words[0], INT32_MIN, INT32_MAX);
    if (!ppm) return 2;
    return Done(machine.ControlTavra(at, TavraAction::ClockDrift, static_cast<uint32_t>(static_cast<int32_t>(*ppm))),
                "drift");
  }
  unsigned long source = 0, rate = 0;
  // The clock source is read as hex, so "82" and "83" give 0x82 and 0x83; the rate is decimal.
  if (verb == "clock" && count == 2 && Number(words[0], 16, source) && Number(words[1], 10, rate))
    return Done(machine.ControlTavra(at, TavraAction::ExternalClock, static_cast<uint32_t>(source),
                                     static_cast<uint32_t>(rate)),
                "clock");
  if (verb == "faults-clear" && count == 0)
    return Done(machine.ControlTavra(at, TavraAction::ClearFaultRules), "faults-clear");
  if (verb == "log" && count == 1 && std::strcmp(words[0], "clear") == 0)
    return Done(machine.ControlTavra(at, TavraAction::ClearControlLog), "log clear");
  if (verb == "log" && count == 0) {
    auto log = machine.TavraControlLog(at);
    if (!log) return Failed("log");
    for (const TavraControlRecord &record : *log) {
      for (uint8_t byte : record.setup) std::printf("%02x", byte);
      std::printf(" %s %u", OutcomeName(record.outcome), record.length);
      // Prints no more data bytes than the record's buffer holds, even when length is larger.
      for (uint32_t i = 0; i < std::min<uint32_t>(record.length, sizeof record.data); ++i)
        std::printf("%s%02x", i == 0 ? " " : "", record.data[i]);
      std::printf("\n");
    }
    return 0;
  }
  if (verb == "fault") {
    TavraFaultRule rule;
    if (!ParseFault(words, count, rule)) return 2;
    // The single rule goes to the machine as a one-element span.
    return Done(machine.AddTavraFaultRules(at, {&rule, 1}), "fault");
  }
  if (verb == "midi" && count >= 1) {
    // One event per word; any bad word fails the whole line before the machine is called.
    std::vector<TavraMidiEvent> events(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      if (!ParseMidi(words[i], events[i])) return 2;
    return Done(machine.PlayTavraMidi(at, events), "midi");
  }
  if (verb == "inject" && count >= 1) {
    std::vector<TavraInjectedPacket> packets(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      if (!ParseInjected(words[i], packets[i])) return 2;
    return Done(machine.InjectTavraPackets(at, packets), "inject");
  }
  // The cable number must fit in a byte.
  if (verb == "midi-received" && oneNumber && number <= UINT8_MAX) {
    auto packets = machine.TavraMidiReceived(at, static_cast<uint8_t>(number));
    if (!packets) return Failed("midi-received");
    for (const auto &packet : *packets) std::printf("%02x%02x%02x%02x\n", packet[0], packet[1], packet[2], packet[3]);
    return 0;
  }
  if (verb == "playback" && oneNumber) {
    auto samples = machine.TavraPlayback(at, static_cast<uint32_t>(number));
    if (!samples) return Failed("playback");
    for (int32_t sample : *samples) std::printf("%d\n", sample);
    return 0;
  }
  if (verb == "packets" && count == 1 && (std::strcmp(words[0], "in") == 0 || std::strcmp(words[0], "out") == 0)) {
    // Only "out" starts with 'o', so it passes true.
    auto packets = machine.TavraIsoPackets(at, words[0][0] == 'o');
    if (!packets) return Failed("packets");
    for (const TavraIsoPacket &packet : *packets)
      std::printf("%lld %u\n", static_cast<long long>(packet.start), packet.samples);
    return 0;
  }
  // No verb matched its operands, so the caller prints the usage.
  return 2;
}

}  // namespace machine
