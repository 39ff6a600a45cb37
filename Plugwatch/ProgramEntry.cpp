/*
 * Splits the command line into switch tokens and runs each against the service object the caller's
 * factory builds; with no tokens it hands control to the service control manager instead. The
 * factory runs first, so a failed creation ends the program before the command line is read.
 */
#include "ProgramEntry.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Plugwatch {
namespace {

// Walks the blank-separated pieces. The loop goes once past the last blank so the final piece is
// read: "-install  /uninstall" gives "/install" and "/uninstall", and an empty line gives no
// token.
std::vector<std::u16string> Switches(std::u16string_view commandLine) {
  std::vector<std::u16string> tokens;
  size_t start = 0;
  while (start <= commandLine.size()) {
    size_t end = std::min(commandLine.find(u' ', start), commandLine.size());
    std::u16string_view token = commandLine.substr(start, end - start);
    const size_t first = token.find_first_not_of(u" \t\r\n");
    if (first != std::u16string_view::npos) {
      token = token.substr(first, token.find_last_not_of(u" \t\r\n") - first + 1);
      std::u16string text(token);
      // Every '-' in the token becomes '/', not only a leading one.
      std::replace(text.begin(), text.end(), u'-', u'/');
      tokens.push_back(std::move(text));
    }
    start = end + 1;
  }
  return tokens;
}

int RunSwitch(Service &service, const std::u16string &token) {
  if (token == u"/install") return static_cast<int>(service.Install());
  if (token == u"/uninstall") return static_cast<int>(service.Uninstall());
  return ERROR_BAD_ARGUMENTS;
}

}  // namespace

int PlugwatchMain(std::u16string_view commandLine, const std::function<std::unique_ptr<Service>()> &create) {
  std::unique_ptr<Service> service;
  try {
    service = create();
  } catch (...) {
    MessageBoxW(nullptr, u"Failed to create Plugwatch singleton!", u"Error", MB_OK);
    return 8;
  }
  if (!service) return ERROR_INVALID_HANDLE;
  const std::vector<std::u16string> switches = Switches(commandLine);
  if (switches.empty()) {
    service->Run();
    return static_cast<int>(service->GetStatus().dwWin32ExitCode);
  }
  int result = 0;
  // Every switch runs in order, but only the last one's code is returned: "/install /bogus"
  // installs and still returns ERROR_BAD_ARGUMENTS.
  for (const std::u16string &token : switches) result = RunSwitch(*service, token);
  return result;
}

}  // namespace Plugwatch
