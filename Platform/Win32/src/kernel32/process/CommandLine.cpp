/*
 * Splits a UTF-16 Windows command line into its arguments, and finds the text that follows the
 * program name. The program name treats quotes only as on/off switches. Every later argument also
 * follows the backslash and doubled-quote rules, so the two parts of one line are parsed
 * differently.
 */
#include <platform/CommandLine.h>

namespace platform {
namespace {

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  size_t at = 0;

  std::u16string program;
  // Backslashes here are kept as they are, so in "C:\a b\x.exe" y the program name is C:\a
  // b\x.exe.
  for (bool quoted = false; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
    if (line[at] == u'"')
      quoted = !quoted;
    else
      program += line[at];
  }
  arguments.push_back(std::move(program));

  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
      // A run of backslashes is counted first, because its meaning depends on whether a quote
      // follows it.
      size_t backslashes = 0;
      while (at < line.size() && line[at] == u'\\') {
        ++backslashes;
        ++at;
      }
      if (at < line.size() && line[at] == u'"') {
        // Backslashes before a quote are halved. Three backslashes and a quote give one backslash
        // and a literal quote (odd count). Two backslashes and a quote give one backslash and
        // switch quoting.
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
          argument += u'"';
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        argument.append(backslashes, u'\\');
        // When backslashes were just consumed, the unit after them is left for the next pass,
        // which sees it with a count of zero.
        if (backslashes == 0 && at < line.size()) argument += line[at++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::u16string_view CommandTail(std::u16string_view line) {
  size_t at = 0;
  // Any unit up to space counts as blank here, not just space and tab as in IsBlank.
  for (bool quoted = false; at < line.size() && (line[at] > u' ' || quoted); ++at)
    if (line[at] == u'"') quoted = !quoted;
  while (at < line.size() && line[at] <= u' ') ++at;
  return line.substr(at);
}

}  // namespace platform
