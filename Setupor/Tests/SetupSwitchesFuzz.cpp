// libFuzzer entry for the bootstrapper's command line (UTF-16 from the
// input's byte pairs). Whatever it is, the template is empty, the quiet one,
// or a text of the line itself; and expanding it puts the quoted database
// path in place of every placeholder, leaving no placeholder of the
// template behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SetupSwitches.h"

namespace {

size_t Count(std::u16string_view text, std::u16string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::u16string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) line.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  std::u16string argumentTemplate = Setupor::ReadMsiArgumentTemplate(line);
  if (!argumentTemplate.empty() && argumentTemplate != u"/i $MSIPATH /quiet" &&
      line.find(argumentTemplate) == std::u16string::npos)
    std::abort();
  const std::u16string_view path = u"C:\\Data\\X.msi";
  std::u16string arguments = Setupor::ExpandMsiArguments(argumentTemplate, path);
  size_t placeholders = Count(argumentTemplate, Setupor::kDatabasePathPlaceholder);
  if (Count(arguments, u"\"C:\\Data\\X.msi\"") < placeholders) std::abort();
  if (arguments.size() != argumentTemplate.size() + placeholders * (path.size() + 2 - 8)) std::abort();
  return 0;
}
