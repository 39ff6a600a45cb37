/*
 * Keeps the machine's message boxes and answers them by a plan that tests set. Show numbers each
 * new box, logs it, and answers it with the first matching rule, or with its first button in
 * Answer mode; otherwise the box stays waiting with result 0. A waiting box is settled later by
 * Answer (a test), End (the program's bound or a click) or dropped by ForgetProcess, and every
 * settlement is logged through Settle. Both Log targets, the flight recorder and the appended log
 * file, get each line.
 */
#include "MessageBoxes.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <machine/Text.h>
#include <winerror.h>

namespace machine {

namespace {

// One line of the log: quotes and backslashes escaped, line breaks as \n.
std::string Quoted(const std::u16string &text) {
  // Example: a caption `say "hi"` becomes `"say \"hi\""`, and a two-line text becomes one log line
  // with a literal \n between the parts.
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

void MessageBoxes::Log(const std::string &line) {
  recorder_.Record(Ring::Windows, line);
  // The file is opened and closed for each line, so each line reaches the file as soon as it is
  // logged.
  std::ofstream(logPath_, std::ios::app) << line << '\n';
}

void MessageBoxes::Settle(Box &box, int32_t result, const char *how) {
  box.result = result;
  Log("box " + std::to_string(box.id) + " answered " + std::to_string(result) + " (" + how + ")");
}

const MessageBoxes::Box &MessageBoxes::Show(Box box) {
  // Ids start at 1, so 0 never names a box; any result the caller put in the box is reset to mark
  // it as waiting.
  box.id = ++nextId_;
  box.result = 0;
  // Only the newest 64 boxes are kept: the oldest one is dropped whether or not it was answered,
  // and a later Answer or End for its id reports ERROR_NOT_FOUND.
  if (boxes_.size() == kBoxesKept) boxes_.pop_front();
  boxes_.push_back(std::move(box));
  Box &shown = boxes_.back();
  char head[160];
  std::snprintf(head, sizeof head, "box %u process %u thread %u owner %#llx flags %#x caption ", shown.id,
                shown.processId, shown.threadId, static_cast<unsigned long long>(shown.owner), shown.flags);
  Log(head + Quoted(shown.caption) + " text " + Quoted(shown.text));
  for (const Rule &rule : rules_) {
    // Rules are tried in order. A rule matches on an exact caption or an exact text, and an empty
    // field never matches, so a rule with both fields empty matches no box. The button must also
    // be one this box shows.
    bool matches = (!rule.caption.empty() && rule.caption == shown.caption) || (!rule.text.empty() && rule.text == shown.text);
    if (matches && IsBoxButton(shown.flags, rule.button)) {
      Settle(shown, rule.button, "plan");
      return shown;
    }
  }
  // With no matching rule, Answer mode picks the box's first button; the other modes leave it
  // waiting for Answer or End.
  if (mode_ == MessageBoxMode::Answer) Settle(shown, FirstBoxButton(shown.flags), "auto");
  else Log("box " + std::to_string(shown.id) + " waits for an answer");
  return shown;
}

MessageBoxes::Box *MessageBoxes::Find(uint32_t id) {
  for (Box &box : boxes_)
    if (box.id == id) return &box;
  return nullptr;
}

uint32_t MessageBoxes::Answer(uint32_t id, int32_t button, Box *answered) {
  Box *box = Find(id);
  // An answered box counts as not found, so a second answer never replaces the first.
  if (!box || box->result != 0) return ERROR_NOT_FOUND;
  if (!IsBoxButton(box->flags, button)) return ERROR_INVALID_PARAMETER;
  Settle(*box, button, "test");
  *answered = *box;
  return 0;
}

// The error and return value follow a fixed order. An unknown id or another process's box gives
// ERROR_NOT_FOUND, and a button the box lacks gives ERROR_INVALID_PARAMETER. After that, an answer
// a test already gave wins over the click, and a click wins over the first button.
std::optional<int32_t> MessageBoxes::End(uint32_t id, uint32_t processId, int32_t button, uint32_t *error) {
  Box *box = Find(id);
  *error = ERROR_NOT_FOUND;
  if (!box || box->processId != processId) return std::nullopt;
  *error = ERROR_INVALID_PARAMETER;
  // Button 0 means the program's bound passed; it is never checked against the box's buttons.
  if (button != 0 && !IsBoxButton(box->flags, button)) return std::nullopt;
  if (box->result == 0 && button != 0) Settle(*box, button, "click");
  if (box->result == 0) Settle(*box, FirstBoxButton(box->flags), ("not answered within " + std::to_string(waitMs_) + " ms").c_str());
  *error = 0;
  return box->result;
}

bool MessageBoxes::SetPlan(MessageBoxMode mode, uint32_t waitMs, std::vector<Rule> rules) {
  // The mode is checked before anything changes, which also keeps the names lookup below in range.
  if (mode != MessageBoxMode::Answer && mode != MessageBoxMode::Wait && mode != MessageBoxMode::Show) return false;
  auto isButton = [](int32_t button) {
    // Each index into kBoxButtonSets is tried as a box type, so a rule's button is accepted if any
    // button set has it, even one no box may show.
    for (uint32_t type = 0; type < std::size(kBoxButtonSets); ++type)
      if (IsBoxButton(type, button)) return true;
    return false;
  };
  for (const Rule &rule : rules)
    if (!isButton(rule.button)) return false;
  mode_ = mode;
  waitMs_ = waitMs;
  rules_ = std::move(rules);
  const char *names[] = {"answer", "wait", "show"};
  Log(std::string("plan: ") + names[static_cast<uint32_t>(mode)] + ", bound " + std::to_string(waitMs) +
      " ms, " + std::to_string(rules_.size()) + " rules");
  return true;
}

void MessageBoxes::ForgetProcess(uint32_t processId) {
  for (Box &box : boxes_)
    if (box.processId == processId && box.result == 0) Log("box " + std::to_string(box.id) + " ended with its process");
  // Answered boxes of the process stay listed; only the waiting ones, just logged, are removed.
  std::erase_if(boxes_, [processId](const Box &box) { return box.processId == processId && box.result == 0; });
}

std::vector<MessageBoxEntry> MessageBoxes::List() const {
  std::vector<MessageBoxEntry> out;
  for (const Box &box : boxes_) {
    MessageBoxEntry entry{};
    entry.owner = box.owner;
    entry.id = box.id;
    entry.processId = box.processId;
    entry.flags = box.flags;
    entry.result = box.result;
    // A result of 0 is exactly what marks a waiting box, so listing needs no separate state.
    entry.waiting = box.result == 0;
    CopyCut(entry.caption, box.caption);
    CopyCut(entry.text, box.text);
    out.push_back(entry);
  }
  return out;
}

}  // namespace machine
