// libFuzzer entry for emhost's command-line parsing: the input is words
// split at NUL. A number is taken only when it is in its range and every
// character is a digit of its base; an option's value is within its
// option's range or choices.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../Tool/CommandLine.h"

namespace {

using machine::tool::OptionSpec;
using machine::tool::ValueKind;

const OptionSpec kOptions[] = {
    {"--flag", ValueKind::Flag},
    {"--small", ValueKind::Decimal, 1, 4},
    {"--wide", ValueKind::Decimal, 0, UINT64_MAX},
    {"--hex", ValueKind::Hex, 0, 0xFFFF},
    {"--pick", ValueKind::Choice, 0, 0, "a|bb|"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> words;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\0', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string &word : words) {
    if (auto value = machine::tool::ParseUnsigned(word, 10, 3, 1000)) {
      if (*value < 3 || *value > 1000 || word.find_first_not_of("0123456789") != std::string::npos) std::abort();
    }
    if (auto value = machine::tool::ParseSigned(word, INT32_MIN, INT32_MAX))
      if (*value < INT32_MIN || *value > INT32_MAX || std::to_string(*value).size() > word.size()) std::abort();
  }
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  std::string error;
  const auto options = machine::tool::ParseOptions(kOptions, argv, error);
  if (!options) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const machine::tool::ParsedOption &option : *options) {
    const OptionSpec &spec = *option.spec;
    if (spec.kind == ValueKind::Choice ? option.value > 2
        : spec.kind == ValueKind::Flag ? option.value != 1
                                       : option.value < spec.min || option.value > spec.max)
      std::abort();
  }
  return 0;
}
