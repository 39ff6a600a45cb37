// emhost's command-line parsing: numbers read whole and checked against
// their range, and options read from a table that also gives their usage
// text, so that what is accepted and what is documented cannot part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace machine::tool {

// `text` whole as a number in `base` (10, or 16 with an optional 0x) within
// [min, max]: nullopt for an empty text, a sign, trailing text or a number
// outside the range, never a silently shortened value.
std::optional<uint64_t> ParseUnsigned(std::string_view text, int base, uint64_t min, uint64_t max);
std::optional<int64_t> ParseSigned(std::string_view text, int64_t min, int64_t max);

enum class ValueKind { Flag, Decimal, Hex, Choice };

// One option: a flag, a number in [min, max], or one of `choices` ("a|b|c";
// the value is its index).
struct OptionSpec {
  const char *name;  // with its dashes
  ValueKind kind;
  uint64_t min = 0, max = 0;
  const char *choices = nullptr;
  const char *help = "";
};

struct ParsedOption {
  const OptionSpec *spec;
  uint64_t value;    // 1 for a flag, the number, or the choice's index
  const char *text;  // the value as given (the option's name for a flag)
};

// The options in `words`, or nullopt with `error` saying which word is
// unknown, lacks its value or has one out of range.
std::optional<std::vector<ParsedOption>> ParseOptions(std::span<const OptionSpec> table,
                                                      std::span<char *const> words, std::string &error);

// "[--name VALUE]" for each option, VALUE its range or choices.
std::string OptionSynopsis(std::span<const OptionSpec> table);
// One line per option with its help.
std::string OptionHelp(std::span<const OptionSpec> table);

}  // namespace machine::tool
