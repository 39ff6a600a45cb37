/*
 * Converts TavraControl requests to and from bytes: a fixed TavraControlRequest body followed by a
 * payload of items whose type depends on the action. DecodeTavraControl checks, in order, the
 * length, the stated payload size, the port, the action and the payload shape. It then copies the
 * items into the matching vector of a TavraCommand and checks their values, returning 0 or a
 * Windows error code with a reason in why. EncodeTavraControl writes the body and appends
 * whichever item vectors are non-empty. TavraPayloadItemBytes is the single table of which actions
 * carry items and of what size.
 */
#include <machine/TavraControl.h>

#include <cstring>

#include <winerror.h>

namespace machine {

namespace {

// Compares raw bytes, so entries count as equal only if they are bytewise identical. Empty vectors
// skip memcmp because their data pointers may be null.
template <typename Item>
bool SameItems(const std::vector<Item> &a, const std::vector<Item> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Item)) == 0);
}

// The caller passes bytes as a whole multiple of sizeof(Item), so the resize and the copy cover
// exactly the same bytes.
template <typename Item>
void ReadItems(const uint8_t *payload, size_t bytes, std::vector<Item> &out) {
  out.resize(bytes / sizeof(Item));
  std::memcpy(out.data(), payload, bytes);
}

// Lets each check store its reason and return its code in one statement.
uint32_t Refuse(uint32_t error, std::string &why, std::string text) {
  why = std::move(text);
  return error;
}

// The values of the items, once their sizes are right.
uint32_t CheckItems(const TavraCommand &command, std::string &why) {
  for (const TavraFaultRule &rule : command.faults)
    if (rule.action > static_cast<uint32_t>(TavraFault::Unplug))
      return Refuse(ERROR_INVALID_PARAMETER, why, "fault rule with unknown action " + std::to_string(rule.action));
  // Packet counts are summed in 64 bits before the total is compared with kMaxInjectedPackets.
  uint64_t injected = 0;
  for (const TavraInjectedPacket &packet : command.packets) {
    if (packet.kind > static_cast<uint32_t>(TavraPacketKind::Failed))
      return Refuse(ERROR_INVALID_PARAMETER, why, "injected packet of unknown kind " + std::to_string(packet.kind));
    if (packet.count == 0) return Refuse(ERROR_INVALID_PARAMETER, why, "injected packet with count 0");
    injected += packet.count;
  }
  if (injected > kMaxInjectedPackets)
    return Refuse(ERROR_INVALID_PARAMETER, why,
                  std::to_string(injected) + " injected packets, more than " + std::to_string(kMaxInjectedPackets));
  return 0;
}

}  // namespace

// Commands are equal only when every scalar field and all three item lists match.
bool TavraCommand::operator==(const TavraCommand &other) const {
  return port == other.port && action == other.action && value == other.value && value2 == other.value2 &&
         SameItems(midi, other.midi) && SameItems(faults, other.faults) && SameItems(packets, other.packets);
}

// Any action not listed carries no payload, and the 0 returned here makes the decoder demand that
// none arrived.
size_t TavraPayloadItemBytes(TavraAction action) {
  switch (action) {
    case TavraAction::PlayMidi:
      return sizeof(TavraMidiEvent);
    case TavraAction::AddFaultRules:
      return sizeof(TavraFaultRule);
    case TavraAction::InjectPackets:
      return sizeof(TavraInjectedPacket);
    default:
      return 0;
  }
}

uint32_t DecodeTavraControl(const uint8_t *message, size_t size, TavraCommand &out, std::string &why) {
  // A message shorter than the fixed body is refused before anything is copied out of it.
  if (size < sizeof(TavraControlRequest))
    return Refuse(ERROR_BAD_LENGTH, why, "request of " + std::to_string(size) + " bytes, shorter than its body");
  TavraControlRequest body;
  // Copying the body out means message needs no particular alignment.
  std::memcpy(&body, message, sizeof body);
  const size_t arrived = size - sizeof body;
  // The stated payload size must equal the bytes that arrived after the body; e.g. if the body
  // were 32 bytes, a 40-byte message must state 8.
  if (body.payloadBytes != arrived)
    return Refuse(
        ERROR_BAD_LENGTH, why,
        "payload stated as " + std::to_string(body.payloadBytes) + " bytes, " + std::to_string(arrived) + " arrived");
  if (body.port < 1 || body.port > kMaxTavraPort)
    return Refuse(ERROR_INVALID_PARAMETER, why,
                  "port " + std::to_string(body.port) + " outside 1.." + std::to_string(kMaxTavraPort));
  if (body.action < 1 || body.action > kLastTavraAction)
    return Refuse(ERROR_INVALID_PARAMETER, why, "unknown action " + std::to_string(body.action));
  TavraCommand command;
  command.port = body.port;
  command.action = static_cast<TavraAction>(body.action);
  command.value = body.value;
  command.value2 = body.value2;
  const size_t item = TavraPayloadItemBytes(command.action);
  if (item == 0 && arrived != 0)
    return Refuse(
        ERROR_BAD_LENGTH, why,
        "action " + std::to_string(body.action) + " takes no payload, " + std::to_string(arrived) + " bytes arrived");
  // Actions that carry items need at least one item, and only whole items. With 12-byte items, 24
  // bytes pass while 20 or 0 bytes are refused.
  if (item != 0 && (arrived == 0 || arrived % item != 0))
    return Refuse(ERROR_BAD_LENGTH, why,
                  "payload of " + std::to_string(arrived) + " bytes is not whole items of " + std::to_string(item));
  const uint8_t *payload = message + sizeof body;
  switch (command.action) {
    case TavraAction::PlayMidi:
      ReadItems(payload, arrived, command.midi);
      break;
    case TavraAction::AddFaultRules:
      ReadItems(payload, arrived, command.faults);
      break;
    case TavraAction::InjectPackets:
      ReadItems(payload, arrived, command.packets);
      break;
    default:
      break;
  }
  // out is assigned only after every check passes, so a refused request leaves the caller's
  // command untouched.
  if (uint32_t error = CheckItems(command, why)) return error;
  out = std::move(command);
  return 0;
}

std::vector<uint8_t> EncodeTavraControl(const TavraCommand &command) {
  // Appends each non-empty vector's items as raw bytes, in the order midi, faults, packets.
  auto append = [](std::vector<uint8_t> &bytes, const auto &items) {
    if (items.empty()) return;
    const auto *first = reinterpret_cast<const uint8_t *>(items.data());
    bytes.insert(bytes.end(), first, first + items.size() * sizeof(items[0]));
  };
  std::vector<uint8_t> payload;
  append(payload, command.midi);
  append(payload, command.faults);
  append(payload, command.packets);
  // The payload size goes both into the header and into payloadBytes; the decoder checks
  // payloadBytes against the bytes that arrived.
  TavraControlRequest body{HeaderFor<TavraControlRequest>(Op::TavraControl, static_cast<uint32_t>(payload.size())),
                           command.port,
                           static_cast<uint32_t>(command.action),
                           command.value,
                           command.value2,
                           static_cast<uint32_t>(payload.size()),
                           0};
  std::vector<uint8_t> bytes(sizeof body);
  std::memcpy(bytes.data(), &body, sizeof body);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

}  // namespace machine
