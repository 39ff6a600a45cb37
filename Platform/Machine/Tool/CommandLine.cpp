/*
 * Parses numbers and table-driven options for the command line. Magnitude accumulates digits with
 * an overflow check against a caller's limit, and ParseUnsigned and ParseSigned wrap it with a hex
 * prefix, a sign and the range bounds. ParseOptions walks the words and finds each word's spec by
 * exact name. For an option that takes a value, it consumes the next word and parses it according
 * to the spec's kind. On failure it fills `error` with text from ValueText and Range, which
 * OptionSynopsis and OptionHelp also use, so messages and usage show the same range.
 */
#include "CommandLine.h"

#include <cstdio>

namespace machine::tool {

namespace {

// Maps a character to its digit value, with 99 for any non-hex character so one comparison with
// base rejects it: 'b' in base 10 gives 11, which is not below 10, so -1.
int DigitOf(char c, int base) {
  const int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
  return digit < base ? digit : -1;
}

// The magnitude of `text`, nullopt past `limit`.
std::optional<uint64_t> Magnitude(std::string_view text, int base, uint64_t limit) {
  // An empty text is refused, so a lone "-" left by ParseSigned gives nullopt rather than 0.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = DigitOf(c, base);
    // Refuses before multiplying: value*base+digit exceeds limit exactly when value >
    // (limit-digit)/base; the digit > limit test keeps that subtraction from wrapping. With limit
    // 255, base 10 and value 25: digit 6 gives 249/10 = 24 < 25, so 256 fails, while digit 5 gives
    // 25, so 255 passes.
    if (digit < 0 || static_cast<uint64_t>(digit) > limit ||
        value > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

std::string Range(const OptionSpec &option) {
  // 64 bytes hold two 20-digit numbers and the dots, so snprintf never shortens the text.
  char text[64];
  if (option.kind == ValueKind::Hex)
    std::snprintf(text, sizeof text, "%llX..%llX", static_cast<unsigned long long>(option.min),
                  static_cast<unsigned long long>(option.max));
  else
    std::snprintf(text, sizeof text, "%llu..%llu", static_cast<unsigned long long>(option.min),
                  static_cast<unsigned long long>(option.max));
  return text;
}

std::string ValueText(const OptionSpec &option) {
  switch (option.kind) {
    case ValueKind::Flag: return "";
    case ValueKind::Decimal: return " " + Range(option);
    case ValueKind::Hex: return " HEX " + Range(option);
    case ValueKind::Choice: return std::string(" ") + option.choices;
  }
  return "";
}

// Returns the position of the bar-separated segment equal to word: "a|b|c" with "b" gives 1; the
// last segment runs to the end of the string.
std::optional<uint64_t> ChoiceIndex(const char *choices, std::string_view word) {
  std::string_view all = choices;
  uint64_t index = 0;
  for (size_t start = 0;; ++index) {
    const size_t bar = all.find('|', start);
    if (all.substr(start, bar == std::string_view::npos ? bar : bar - start) == word) return index;
    if (bar == std::string_view::npos) return std::nullopt;
    start = bar + 1;
  }
}

}  // namespace

std::optional<uint64_t> ParseUnsigned(std::string_view text, int base, uint64_t min, uint64_t max) {
  // The prefix is dropped only when a digit could follow it; a lone "0x" stays and fails on the
  // 'x'.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // max is the accumulation limit, so too-large values fail inside Magnitude; min is checked
  // afterwards.
  const std::optional<uint64_t> value = Magnitude(text, base, max);
  if (!value || *value < min) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseSigned(std::string_view text, int64_t min, int64_t max) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // For a negative text the limit is |min|, computed unsigned so INT64_MIN also fits: min =
  // INT32_MIN gives 2147483648.
  const uint64_t limit = negative ? uint64_t{0} - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
  // Refuses a sign the range cannot hold, so "-0" fails when min is 0.
  if ((negative && min >= 0) || (!negative && max < 0)) return std::nullopt;
  const std::optional<uint64_t> magnitude = Magnitude(text, 10, limit);
  if (!magnitude) return std::nullopt;
  // Negating in unsigned arithmetic and converting back gives INT32_MIN for magnitude 2147483648
  // without signed overflow.
  const int64_t value = negative ? static_cast<int64_t>(uint64_t{0} - *magnitude) : static_cast<int64_t>(*magnitude);
  // Magnitude bounded only the far end, so this catches, e.g., 3 when min is 5.
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<std::vector<ParsedOption>> ParseOptions(std::span<const OptionSpec> table,
                                                      std::span<char *const> words, std::string &error) {
  std::vector<ParsedOption> parsed;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const OptionSpec *option = nullptr;
    // If the table repeats a name, the last entry wins.
    for (const OptionSpec &candidate : table)
      if (word == candidate.name) option = &candidate;
    if (!option) {
      error = "unknown option " + std::string(word);
      return std::nullopt;
    }
    if (option->kind == ValueKind::Flag) {
      parsed.push_back({option, 1, words[i]});
      continue;
    }
    // Advances i onto the value word, so the loop's own ++i moves to the next option; a valued
    // option as the last word is an error naming what it needs.
    if (++i == words.size()) {
      error = std::string(word) + " needs a value:" + ValueText(*option);
      return std::nullopt;
    }
    const std::string_view text = words[i];
    std::optional<uint64_t> value =
        option->kind == ValueKind::Choice ? ChoiceIndex(option->choices, text)
        : option->kind == ValueKind::Hex  ? ParseUnsigned(text, 16, option->min, option->max)
                                          : ParseUnsigned(text, 10, option->min, option->max);
    if (!value) {
      error = std::string(word) + " " + std::string(text) +
              (option->kind == ValueKind::Choice ? ": not one of " + std::string(option->choices)
                                                 : ": not a whole number in " + Range(*option));
      return std::nullopt;
    }
    // words[i] is now the value word; spec and text point into the caller's table and argv, so
    // both must outlive the result.
    parsed.push_back({option, *value, words[i]});
  }
  return parsed;
}

std::string OptionSynopsis(std::span<const OptionSpec> table) {
  std::string text;
  for (const OptionSpec &option : table) text += std::string(text.empty() ? "[" : " [") + option.name + ValueText(option) + "]";
  return text;
}

std::string OptionHelp(std::span<const OptionSpec> table) {
  std::string text;
  for (const OptionSpec &option : table) {
    std::string head = std::string("    ") + option.name + ValueText(option);
    // Pads the name column to 40 characters so the help texts line up; a longer head gets two
    // spaces instead.
    if (head.size() < 40) head.resize(40, ' ');
    else head += "  ";
    text += head + option.help + "\n";
  }
  return text;
}

}  // namespace machine::tool
