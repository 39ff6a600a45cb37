/*
 * Reads the panel's command line, given as UTF-8, in two independent ways. SplitSwitches
 * lower-cases the line and cuts it into switch words, which HasSwitch compares by exact match.
 * ParseDebugConsoleSwitch upper-cases it and searches for a single debug switch with an optional
 * port and host, and ApplyDebugConsoleSwitch acts on the parsed request. No state is kept between
 * calls.
 */
#include "CommandLineSwitches.h"

#include <cctype>
#include <cstdlib>

#include "Utilities/Diagnostics/DebugConsole.h"
#include "Utilities/Storage/StringT.h"

namespace PanelShell {

namespace {

// Each byte goes through the C case function as unsigned char, since a negative char argument is
// undefined.
std::string CaseMapped(const std::string &text, int (*map)(int)) {
  std::string mapped = text;
  for (char &c : mapped) c = static_cast<char>(map(static_cast<unsigned char>(c)));
  return mapped;
}

bool StartsSwitch(char c) { return c == '-' || c == '/'; }

}  // namespace

std::string ToUtf8(const WCHAR *text) { return text ? VN::StringA(text).GetChars() : std::string(); }

// Example: "Panel.exe /Renderer_GDI -x" gives "renderer_gdi" then "x"; "-a-b" gives "a" and "b",
// since a dash inside a word starts the next switch.
std::vector<std::string> SplitSwitches(const std::string &commandLineUtf8) {
  const std::string line = CaseMapped(commandLineUtf8, std::tolower);
  std::vector<std::string> switches;
  for (size_t at = 0; at < line.size(); ++at) {
    if (!StartsSwitch(line[at])) continue;
    size_t end = at + 1;
    while (end < line.size() && !StartsSwitch(line[end]) && line[end] != ' ') ++end;
    switches.push_back(line.substr(at + 1, end - at - 1));
    // Steps back one so the loop's increment lands on the character that ended the word, which may
    // itself start a switch.
    at = end - 1;
  }
  return switches;
}

bool HasSwitch(const std::string &commandLineUtf8, const char *name) {
  for (const std::string &found : SplitSwitches(commandLineUtf8))
    if (found == name) return true;
  return false;
}

DebugConsoleSwitch ParseDebugConsoleSwitch(const std::string &commandLineUtf8) {
  static constexpr char kSwitch[] = "-DEBUG_CONSOLE";
  const std::string line = CaseMapped(commandLineUtf8, std::toupper);
  DebugConsoleSwitch request;
  const size_t at = line.find(kSwitch);
  if (at == std::string::npos) return request;
  // Index just past the 14 switch characters; sizeof also counts the terminator, hence the minus
  // one.
  const size_t after = at + sizeof(kSwitch) - 1;
  // Any character other than ":" after the switch, or the line's end, only opens the console.
  if (after >= line.size() || line[after] != ':') {
    request.openConsole = true;
    return request;
  }
  // Example: "-debug_console:9999:myhost" gives argument "9999:MYHOST", so port 9999 and the host
  // upper-cased.
  const size_t end = line.find(' ', after + 1);
  const std::string argument = line.substr(after + 1, end == std::string::npos ? std::string::npos : end - after - 1);
  const size_t colon = argument.find(':');
  const std::string port = argument.substr(0, colon);
  // Returns with neither flag set, so "-debug_console:5" does nothing at all.
  if (port.size() < 2) return request;
  request.setTarget = true;
  request.port = std::atoi(port.c_str());
  if (colon != std::string::npos) request.host = argument.substr(colon + 1);
  return request;
}

void ApplyDebugConsoleSwitch(const DebugConsoleSwitch &request) {
  if (request.openConsole) VN::DebugConsole::Open();
  if (request.setTarget) VN::DebugConsole::SetTarget(request.host.empty() ? nullptr : request.host.c_str(), request.port);
}

}  // namespace PanelShell
