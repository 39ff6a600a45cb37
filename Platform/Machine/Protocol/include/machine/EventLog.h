// The event log's records as the daemon writes them to Logs/events.log
// and the Machine API reads them back: one line each (see kEventLogFile in
// ServiceMessages.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct EventRecord {
  int64_t time = 0;  // FILETIME, UTC
  uint32_t type = 0;  // EVENTLOG_ERROR_TYPE (1), EVENTLOG_INFORMATION_TYPE (4), ...
  uint32_t category = 0;
  uint32_t eventId = 0;
  std::u16string source;
  std::u16string text;  // the report's strings joined by "\n"
  bool operator==(const EventRecord &) const = default;
};

// The record's line, with its newline.
std::string FormatEventLine(const EventRecord &record);
// A line without its newline; nullopt for one that is not a record.
std::optional<EventRecord> ParseEventLine(std::string_view line);
// Every record of a log's text; lines that are not records are skipped.
std::vector<EventRecord> ParseEventLog(std::string_view text);

}  // namespace machine
