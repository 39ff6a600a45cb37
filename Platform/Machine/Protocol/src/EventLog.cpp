/*
 * Stores event records as one text line each: time, type, category, event ID, source and text,
 * separated by tabs and ended by a newline. Escape turns backslash, tab, CR and LF into
 * two-character escapes, so no separator can appear inside the source or text. Unescape reverses
 * this. ParseEventLog reads a whole log and skips any line that does not parse.
 */
#include <machine/EventLog.h>

#include <charconv>

#include <machine/Text.h>

namespace machine {

namespace {

std::string Escape(std::u16string_view text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Accepts only the four escapes that Escape writes; a trailing lone backslash or any other escape
// fails the field.
bool Unescape(std::string_view text, std::u16string &out) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': bytes += '\\'; break;
      case 't': bytes += '\t'; break;
      case 'r': bytes += '\r'; break;
      case 'n': bytes += '\n'; break;
      default: return false;
    }
  }
  out = ToUtf16(bytes);
  return true;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number &out) {
  // The number must fill the whole field; an empty field, trailing characters or an overflow are
  // refused.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string FormatEventLine(const EventRecord &record) {
  return std::to_string(record.time) + '\t' + std::to_string(record.type) + '\t' + std::to_string(record.category) +
         '\t' + std::to_string(record.eventId) + '\t' + Escape(record.source) + '\t' + Escape(record.text) + '\n';
}

std::optional<EventRecord> ParseEventLine(std::string_view line) {
  std::string_view fields[6];
  for (int i = 0; i < 6; ++i) {
    // The first five fields end at a tab; the sixth runs to the end of the line.
    size_t tab = i < 5 ? line.find('\t') : line.size();
    if (tab == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(0, tab);
    // For the sixth field tab equals the size, so the line is left empty.
    line.remove_prefix(i < 5 ? tab + 1 : tab);
  }
  EventRecord record;
  if (!ParseNumber(fields[0], record.time) || !ParseNumber(fields[1], record.type) ||
      !ParseNumber(fields[2], record.category) || !ParseNumber(fields[3], record.eventId) ||
      !Unescape(fields[4], record.source) || !Unescape(fields[5], record.text))
    return std::nullopt;
  return record;
}

std::vector<EventRecord> ParseEventLog(std::string_view text) {
  std::vector<EventRecord> records;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (auto record = ParseEventLine(text.substr(0, end))) records.push_back(std::move(*record));
    // A last line without a trailing newline is still parsed, so "a\nb" is read as two lines.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return records;
}

}  // namespace machine
