/*
 * Dispatches the emhost service, event, debug and trust subcommands to Machine calls and prints
 * their results. ServiceCommand matches the command word together with an exact argument count,
 * returning -1 for any shape it does not accept. Refused turns a nonzero machine error into a
 * message and exit 1, and PrintStatus formats one status line.
 */
#include "ServiceCommands.h"

#include <cstdio>
#include <cstdlib>

#include <machine/Text.h>

using namespace machine;

namespace {

// Indexed by state number; 0 and anything past 7 print "?".
const char *StateName(uint32_t state) {
  static const char *const kNames[] = {"?",       "stopped",          "start-pending", "stop-pending",
                                       "running", "continue-pending", "pause-pending", "paused"};
  return state < 8 ? kNames[state] : "?";
}

void PrintStatus(const std::string &name, const ScStatus &status) {
  std::printf("%s %s accepts 0x%X exit %u pid %u\n", name.c_str(), StateName(status.state), status.controlsAccepted,
              status.win32ExitCode, status.processId);
}

// Base 0 lets strtoul take decimal, 0x-prefixed hex or leading-zero octal; an empty text or
// trailing characters fail, and out is written even then.
bool ParseNumber(const char *text, uint32_t &out) {
  char *end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);
  out = static_cast<uint32_t>(value);
  return *text && !*end && value <= 0xFFFFFFFFul;
}

// Zero means success and prints nothing, so callers pass a machine error straight through.
int Refused(const char *what, uint32_t error) {
  if (error == 0) return 0;
  std::fprintf(stderr, "emhost: %s failed, error %u\n", what, error);
  return 1;
}

}  // namespace

int ServiceCommand(Machine &machine, const std::string &command, int next, int argc, char **argv) {
  if (command == "services" && next == argc) {
    for (const ServiceInfo &service : machine.Services()) {
      std::printf("start %u%s ", service.startType, service.markedForDelete ? " (marked for delete)" : "");
      PrintStatus(ToUtf8(service.name), service.status);
    }
    return 0;
  }
  if (command == "events" && next == argc) {
    for (const EventRecord &record : machine.EventLog())
      std::printf("%lld type %u category %u id %u %s: %s\n", static_cast<long long>(record.time), record.type,
                  record.category, record.eventId, ToUtf8(record.source).c_str(), ToUtf8(record.text).c_str());
    return 0;
  }
  if (command == "debug" && next + 1 == argc) {
    uint32_t processId = 0;
    if (!ParseNumber(argv[next], processId)) return -1;
    std::fputs(machine.DebugOutput(processId).c_str(), stdout);
    return 0;
  }
  if (command == "trust") {
    const int rest = argc - next;
    // trust takes exactly "list", or "add" or "install" with one argument; anything else is -1.
    if (rest == 1 && std::string(argv[next]) == "list") {
      for (const TrustEntry &entry : machine.TrustEntries()) std::fputs(FormatTrustEntry(entry).c_str(), stdout);
      return 0;
    }
    std::string error;
    if (rest == 2 && std::string(argv[next]) == "add") error = machine.AddTrust(ToUtf16(argv[next + 1]));
    else if (rest == 2 && std::string(argv[next]) == "install") error = machine.InstallTrustCatalog(argv[next + 1]);
    else return -1;
    if (!error.empty()) std::fprintf(stderr, "emhost: trust %s: %s\n", argv[next], error.c_str());
    return error.empty() ? 0 : 1;
  }
  // Every remaining form is "service VERB NAME ...", needing two words; `rest` counts the words
  // after the name.
  if (command != "service" || next + 2 > argc) return -1;
  const std::string verb = argv[next];
  const std::u16string name = ToUtf16(argv[next + 1]);
  const int rest = argc - next - 2;
  // start is 3 when create gets no start-type word; eventType stays 0 unless control gives a
  // second number.
  uint32_t start = 3, code = 0, eventType = 0;
  // ParseNumber runs only when rest is 2, so argv[next + 3] is read only when it exists.
  if (verb == "create" && (rest == 1 || (rest == 2 && ParseNumber(argv[next + 3], start))))
    return Refused("create", machine.CreateService(name, ToUtf16(argv[next + 2]), start));
  if (verb == "start" && rest == 0) return Refused("start", machine.StartService(name));
  // stop sends control code 1; control reads its code and optional event type only when present,
  // through short-circuit evaluation.
  if ((verb == "stop" && rest == 0) ||
      (verb == "control" && (rest == 1 || rest == 2) && ParseNumber(argv[next + 2], code) &&
       (rest == 1 || ParseNumber(argv[next + 3], eventType)))) {
    ServiceControlResult result = machine.ControlService(name, verb == "stop" ? 1 : code, eventType);
    // The status is printed only on success, before Refused turns an error into exit 1.
    if (result.error == 0) PrintStatus(argv[next + 1], result.status);
    return Refused(verb.c_str(), result.error);
  }
  if (verb == "query" && rest == 0) {
    auto status = machine.QueryService(name);
    // A query that finds nothing is reported as error 1060.
    if (!status) return Refused("query", 1060);
    PrintStatus(argv[next + 1], *status);
    return 0;
  }
  return -1;
}
