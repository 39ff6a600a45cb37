// The machine's message boxes: the plan that answers them (set by tests
// through the Machine API while programs run), the boxes that wait for a
// test's answer, and their log (Logs/message-boxes.log and the flight
// recorder). Loop thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <machine/WindowMessages.h>

#include "FlightRecorder.h"

namespace machine {

class MessageBoxes {
 public:
  struct Rule {
    int32_t button;
    std::u16string caption;
    std::u16string text;
  };
  struct Box {
    uint32_t id = 0;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    uint64_t owner = 0;
    uint32_t flags = 0;
    int32_t result = 0;  // 0 while it waits
    std::u16string caption;
    std::u16string text;
  };

  MessageBoxes(FlightRecorder &recorder, std::string logPath)
      : recorder_(recorder), logPath_(std::move(logPath)) {}

  // A new box, answered by a rule or the plan's mode, or waiting.
  const Box &Show(Box box);
  uint32_t waitMs() const { return waitMs_; }
  // A test's answer to a waiting box: 0 or a Win32 error.
  uint32_t Answer(uint32_t id, int32_t button, Box *answered);
  // The program's bound passed (button 0) or a click on the shown box chose
  // `button`: the box's answer, which is a test's that came first, else the
  // button, else the first one; nullopt for a box that is not the
  // process's, ERROR_INVALID_PARAMETER in *error for a button not its.
  std::optional<int32_t> End(uint32_t id, uint32_t processId, int32_t button, uint32_t *error);
  // Whether waiting boxes are shown as windows.
  bool shown() const { return mode_ == MessageBoxMode::Show; }
  // False (nothing changed) when a rule's button is not a button at all.
  bool SetPlan(MessageBoxMode mode, uint32_t waitMs, std::vector<Rule> rules);
  // The waiting boxes of a dead process end with it.
  void ForgetProcess(uint32_t processId);
  std::vector<MessageBoxEntry> List() const;

 private:
  Box *Find(uint32_t id);
  void Log(const std::string &line);
  void Settle(Box &box, int32_t result, const char *how);

  static constexpr size_t kBoxesKept = 64;
  FlightRecorder &recorder_;
  std::string logPath_;
  MessageBoxMode mode_ = MessageBoxMode::Answer;
  uint32_t waitMs_ = 30000;
  std::vector<Rule> rules_;
  std::deque<Box> boxes_;
  uint32_t nextId_ = 0;
};

}  // namespace machine
