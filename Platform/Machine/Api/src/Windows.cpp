// The Machine API's calls on windows: the registry's list and message boxes.
#include <machine/Machine.h>

#include <cstring>

#include <winerror.h>

namespace machine {

std::vector<WindowEntry> Machine::Windows() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::ListWindows)};
  std::vector<uint8_t> reply;
  std::vector<WindowEntry> out;
  // Unlike the other lists, the error here is read from the ListReply's own header after the size
  // check.
  if (!Call(&request, sizeof(request), reply) || reply.size() < sizeof(ListReply)) return out;
  const auto *list = reinterpret_cast<const ListReply *>(reply.data());
  // The reply's entries are laid out as WindowEntry itself and are copied in one block, so the
  // whole array must fit first.
  if (list->reply.error != 0 || reply.size() < sizeof(ListReply) + size_t{list->count} * sizeof(WindowEntry)) return out;
  out.resize(list->count);
  std::memcpy(out.data(), reply.data() + sizeof(ListReply), out.size() * sizeof(WindowEntry));
  return out;
}

namespace {

// A reply too short for a header reads as ERROR_NOT_READY, the same code used when the call itself
// fails.
uint32_t ErrorOf(const std::vector<uint8_t> &reply) {
  return reply.size() < sizeof(ReplyHeader) ? uint32_t{ERROR_NOT_READY}
                                            : reinterpret_cast<const ReplyHeader *>(reply.data())->error;
}

// Appends the text's UTF-16 units as raw bytes, two per unit, with no terminator or length prefix;
// lengths travel in the fixed parts.
void AppendText(std::vector<uint8_t> &bytes, std::u16string_view text) {
  const auto *data = reinterpret_cast<const uint8_t *>(text.data());
  bytes.insert(bytes.end(), data, data + text.size() * sizeof(char16_t));
}

}  // namespace

uint32_t Machine::SetMessageBoxPlan(const MessageBoxPlan &plan) {
  // The header is built first but written into the buffer last, because its size field is known
  // only after every rule is appended.
  MessageBoxPlanRequest body{HeaderFor<MessageBoxPlanRequest>(Op::MessageBoxPlan), static_cast<uint32_t>(plan.mode),
                             static_cast<uint32_t>(plan.waitBound.count()), static_cast<uint32_t>(plan.rules.size()), 0};
  // Room for the fixed body is set aside up front and overwritten at the end.
  std::vector<uint8_t> bytes(sizeof(body));
  for (const MessageBoxPlan::Rule &rule : plan.rules) {
    // Lengths are checked against their limits before being narrowed to 16 bits; one oversized
    // rule fails the whole plan, and nothing is sent.
    if (rule.caption.size() > kMaxBoxCaptionUnits || rule.text.size() > kMaxBoxTextUnits) return ERROR_INVALID_PARAMETER;
    MessageBoxRule fixed{rule.button, static_cast<uint16_t>(rule.caption.size()), static_cast<uint16_t>(rule.text.size())};
    const auto *data = reinterpret_cast<const uint8_t *>(&fixed);
    // Each rule is its fixed MessageBoxRule, then the caption, then the text; a 3-unit caption and
    // a 4-unit text add sizeof(MessageBoxRule) + 14 bytes.
    bytes.insert(bytes.end(), data, data + sizeof(fixed));
    AppendText(bytes, rule.caption);
    AppendText(bytes, rule.text);
  }
  // The assembled message must fit within kMaxMessage.
  if (bytes.size() > kMaxMessage) return ERROR_INVALID_PARAMETER;
  body.header.size = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data(), &body, sizeof(body));
  std::vector<uint8_t> reply;
  return Call(bytes.data(), bytes.size(), reply) ? ErrorOf(reply) : uint32_t{ERROR_NOT_READY};
}

std::vector<MessageBoxRecord> Machine::MessageBoxes() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::ListMessageBoxes)};
  std::vector<uint8_t> reply;
  std::vector<MessageBoxRecord> out;
  if (!Call(&request, sizeof(request), reply) || reply.size() < sizeof(ListReply) || ErrorOf(reply) != 0) return out;
  const auto *list = reinterpret_cast<const ListReply *>(reply.data());
  if (reply.size() < sizeof(ListReply) + size_t{list->count} * sizeof(MessageBoxEntry)) return out;
  for (uint32_t i = 0; i < list->count; ++i) {
    MessageBoxEntry entry;
    std::memcpy(&entry, reply.data() + sizeof(ListReply) + i * sizeof(entry), sizeof(entry));
    out.push_back(MessageBoxRecord{entry.id, entry.processId, entry.owner, entry.flags, entry.result, entry.caption,
                                   entry.text});
  }
  return out;
}

uint32_t Machine::Inject(InputKind kind, int32_t x, int32_t y, uint32_t value, int32_t delta, uint32_t time,
                         const std::u16string &text) {
  // Over-long text is refused before anything is sent.
  if (text.size() > kMaxInputTextUnits) return ERROR_INVALID_PARAMETER;
  InjectInputRequest body{HeaderFor<InjectInputRequest>(Op::InjectInput), static_cast<uint32_t>(kind), x, y, value,
                          delta, time, static_cast<uint32_t>(text.size()), 0};
  std::vector<uint8_t> bytes(sizeof(body));
  AppendText(bytes, text);
  body.header.size = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data(), &body, sizeof(body));
  std::vector<uint8_t> reply;
  return Call(bytes.data(), bytes.size(), reply) ? ErrorOf(reply) : uint32_t{ERROR_NOT_READY};
}

uint32_t Machine::MouseMove(int32_t x, int32_t y, uint32_t time) { return Inject(InputKind::MouseMove, x, y, 0, 0, time); }

uint32_t Machine::MouseButton(uint8_t button, bool down, int32_t x, int32_t y, uint32_t time) {
  // The down state is ORed into value as kInputDown beside the button number; keys use the same
  // packing.
  return Inject(InputKind::MouseButton, x, y, button | (down ? kInputDown : 0), 0, time);
}

uint32_t Machine::MouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t time) {
  return Inject(InputKind::MouseWheel, x, y, 0, delta, time);
}

uint32_t Machine::Key(uint8_t virtualKey, bool down, uint32_t time) {
  return Inject(InputKind::Key, 0, 0, virtualKey | (down ? kInputDown : 0), 0, time);
}

// Text sends no position, value, delta or time; only the units are used.
uint32_t Machine::Text(const std::u16string &text) { return Inject(InputKind::Text, 0, 0, 0, 0, 0, text); }

uint32_t Machine::AnswerMessageBox(uint32_t id, int32_t button) {
  MessageBoxIdRequest request{HeaderFor<MessageBoxIdRequest>(Op::MessageBoxAnswer), id, button};
  std::vector<uint8_t> reply;
  return Call(&request, sizeof(request), reply) ? ErrorOf(reply) : uint32_t{ERROR_NOT_READY};
}

}  // namespace machine
