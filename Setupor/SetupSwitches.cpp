/*
 * Turns the command line into the installer's argument template, then puts the database path into
 * that template. ReadMsiArgumentTemplate scans the line left to right and keeps only the last
 * template set, and ExpandMsiArguments runs on its result.
 */
#include "SetupSwitches.h"

namespace Setupor {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool EndsName(char16_t c) { return c == u'-' || c == u'/' || c == u'"' || IsBlank(c); }

std::u16string Lower(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t &c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return lower;
}

}  // namespace

std::u16string ReadMsiArgumentTemplate(std::u16string_view line) {
  std::u16string argumentTemplate;
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] != u'-' && line[at] != u'/') {
      ++at;
      continue;
    }
    // The name stops at the next delimiter, so "/quiet/msiargs" reads as two switches, quiet and
    // msiargs.
    size_t nameStart = ++at;
    while (at < line.size() && !EndsName(line[at])) ++at;
    std::u16string name = Lower(line.substr(nameStart, at - nameStart));
    if (name == u"quiet") {
      argumentTemplate = u"/i $MSIPATH /quiet";
    } else if (name == u"msiargs") {
      while (at < line.size() && IsBlank(line[at])) ++at;
      if (at == line.size()) break;
      // Any non-blank character can be the delimiter: in -msiargs '/i $MSIPATH' it is the quote,
      // and the template is /i $MSIPATH.
      char16_t delimiter = line[at];
      size_t close = line.find(delimiter, at + 1);
      if (close == std::u16string_view::npos) break;
      argumentTemplate = std::u16string(line.substr(at + 1, close - at - 1));
      at = close + 1;
    }
  }
  return argumentTemplate;
}

std::u16string ExpandMsiArguments(std::u16string_view argumentTemplate, std::u16string_view databasePath) {
  std::u16string arguments;
  size_t at = 0;
  for (size_t found; (found = argumentTemplate.find(kDatabasePathPlaceholder, at)) != std::u16string_view::npos;) {
    // Example: "/i $MSIPATH /quiet" with the path C:\a b.msi gives /i "C:\a b.msi" /quiet.
    arguments.append(argumentTemplate.substr(at, found - at)).append(u"\"").append(databasePath).append(u"\"");
    at = found + kDatabasePathPlaceholder.size();
  }
  arguments.append(argumentTemplate.substr(at));
  return arguments;
}

}  // namespace Setupor
