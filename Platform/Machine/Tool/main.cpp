// emhost: the command-line face of a machine. The system root comes from
// --root DIR or from TAVRA_MACHINE_ROOT.
//   emhost boot                  start the machine's daemon in the background
//   emhost stop
//   emhost run [--user NAME] C:\...\X.exe args
//                                run a program (as the interactive user, or
//                                administrator, system or anonymous), wait,
//                                print its exit code
//   emhost ps                    list processes
//   emhost objects               list dispatcher objects
//   emhost recorder              dump the flight recorder
//   emhost plug PORT [options]   plug a Tavra into a USB port (1..127); options:
//                                --full-speed --uac1 --vendor-midi --feedback
//                                --excess-endpoints --defect N --configurations N
//                                --bcd HEX --rate HZ
//                                --bound-to package|usbaudio|composite
//   emhost unplug PORT
//   emhost pnp PORT rebalance|cancel-stop|disable|cancel-disable
//   emhost sleep | resume
//   emhost interfaces            list the enabled device interfaces
//   emhost kernel                the kernel's pool, verifier reports and Tavras
//   emhost step [MS]             step a stepped kernel; print the kernel clock
//   emhost tavra PORT ...        script a plugged Tavra, read what it saw
//                                (TavraCommands.cpp)
//   emhost windows               list the top-level windows (WindowCommands.cpp)
//   emhost screenshot [HWND] F   write a PNG of a window, or of the desktop
//   emhost click X Y             a left click at a screen point
//   emhost key CHORD...          keys typed to the foreground window
//   emhost text TEXT             characters typed to the foreground window
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <machine/DeviceTreeMessages.h>
#include <machine/Machine.h>
#include <machine/Text.h>
#include <machine/Tokens.h>

#include "ServiceCommands.h"
#include "TavraCommands.h"
#include "WindowCommands.h"

using namespace machine;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: emhost [--root DIR] boot|stop|ps|objects|recorder|sleep|resume|interfaces|kernel\n"
               "       emhost [--root DIR] plug <port> [--full-speed] [--uac1] [--vendor-midi] [--feedback]\n"
               "                            [--excess-endpoints] [--defect N] [--configurations N] [--bcd HEX] [--rate HZ]\n"
               "                            [--bound-to package|usbaudio|composite]\n"
               "       emhost [--root DIR] unplug <port>\n"
               "       emhost [--root DIR] pnp <port> rebalance|cancel-stop|disable|cancel-disable\n"
               "       emhost [--root DIR] step [milliseconds]\n"
               "       emhost [--root DIR] run [--user interactive|administrator|system|anonymous] <command line>\n"
               "       emhost [--root DIR] install <host file> <C:\\ path>\n"
               "       emhost [--root DIR] services | events | debug <process id>\n"
               "       emhost [--root DIR] service create <name> <image path> [start type]\n"
               "       emhost [--root DIR] service start|stop|query <name>\n"
               "       emhost [--root DIR] service control <name> <code> [event type]\n"
               "       emhost [--root DIR] trust list | add <C:\\ path> | install <catalog file>\n"
               "       emhost [--root DIR] session | session logon <n> | session change <event type> <n> | session none\n"
               "       emhost [--root DIR] session processes\n"
               "       emhost [--root DIR] windows | click <x> <y> | key <chord>... | text <text>\n"
               "       emhost [--root DIR] screenshot [<window handle, hex>] <file.png> [<x> <y> <width> <height>]\n"
               "       emhost [--root DIR] shows <window handle, hex> <x> <y> <image.png> [seconds]\n"
               "       emhost [--root DIR] display | display null | display x11 <X display, :N>\n");
  std::fputs(kTavraUsage, stderr);
  return 2;
}

// A session id or an event type: decimal, below kNoSession.
std::optional<uint32_t> SessionNumber(const char *text) {
  char *end = nullptr;
  const unsigned long number = std::strtoul(text, &end, 10);
  if (!*text || *end || number >= kNoSession) return std::nullopt;
  return static_cast<uint32_t>(number);
}

// Sends every running service that accepts it the session change.
int SendSessionChange(Machine &machine, uint32_t eventType, uint32_t session) {
  uint32_t error = 0;
  std::optional<uint32_t> services = machine.SendSessionChange(eventType, session, &error);
  if (!services) {
    std::fprintf(stderr, "emhost: session change %u of session %u: error %u\n", eventType, session, error);
    return 1;
  }
  std::printf("session change %u of session %u sent to %u services\n", eventType, session, *services);
  return 0;
}

// "session": the console session; "logon n" makes n the console session
// (its logon process started) and sends the services the logon's session
// change; "change t n" sends them session change t of session n; "none"
// leaves none; "processes" lists every running process with its session
// and account.
int SessionCommand(Machine &machine, int next, int argc, char **argv) {
  const int rest = argc - next;
  const std::string verb = rest > 0 ? argv[next] : "";
  if (rest == 0) {
    uint32_t session = machine.ConsoleSession();
    if (session == kNoSession) std::puts("console session: none");
    else std::printf("console session: %u\n", session);
    return 0;
  }
  if (verb == "logon" && rest == 2) {
    const std::optional<uint32_t> session = SessionNumber(argv[next + 1]);
    if (!session) return Usage();
    uint32_t error = 0;
    std::optional<uint32_t> logon = machine.LogonSession(*session, &error);
    if (!logon) {
      std::fprintf(stderr, "emhost: session logon %u: error %u\n", *session, error);
      return 1;
    }
    std::printf("console session %u, logon process %u\n", *session, *logon);
    return SendSessionChange(machine, kSessionLogon, *session);
  }
  if (verb == "change" && rest == 3) {
    const std::optional<uint32_t> eventType = SessionNumber(argv[next + 1]), session = SessionNumber(argv[next + 2]);
    if (!eventType || !session) return Usage();
    return SendSessionChange(machine, *eventType, *session);
  }
  if (verb == "none" && rest == 1) return machine.LeaveConsole() == 0 ? 0 : 1;
  if (verb == "processes" && rest == 1) {
    for (const SessionProcess &p : machine.SessionProcesses())
      std::printf("%8u %8u %-15s %s\n", p.sessionId, p.processId, TokenOf(p.user).account,
                  ToUtf8(p.imageName).c_str());
    return 0;
  }
  return Usage();
}

// One argument is the command line verbatim. Several are the program path,
// quoted here because the shell already separated it, and its arguments
// joined by single spaces.
int Run(Machine &machine, int first, int argc, char **argv) {
  MachineUser user = MachineUser::Default;
  if (std::strcmp(argv[first], "--user") == 0) {
    auto named = first + 2 < argc ? UserNamed(argv[first + 1]) : std::nullopt;
    if (!named) return Usage();
    user = *named;
    first += 2;
  }
  std::string line = argv[first];
  if (argc - first > 1 && line.front() != '"') line.insert(0, 1, '"').push_back('"');
  for (int i = first + 1; i < argc; ++i) line.append(" ").append(argv[i]);
  uint32_t error = 0;
  auto pid = machine.Run(ToUtf16(line), &error, user);
  if (!pid) {
    std::fprintf(stderr, "emhost: cannot start (error %u): %s\n", error, line.c_str());
    return 1;
  }
  auto code = machine.WaitForExit(*pid, std::chrono::hours(24 * 365));
  if (!code) {
    std::fprintf(stderr, "emhost: the machine stopped before process %u ended\n", *pid);
    return 1;
  }
  std::printf("process %u exited with 0x%08X\n", *pid, *code);
  return 0;
}

bool ParsePort(const char *text, uint32_t &port) {
  char *end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  port = static_cast<uint32_t>(value);
  return end != text && *end == '\0' && value >= 1 && value <= kMaxTavraPort;
}

// The plug options after the port; false for one it does not know.
bool ParseVariant(int first, int argc, char **argv, TavraVariant &variant) {
  for (int i = first; i < argc; ++i) {
    std::string option = argv[i];
    bool valued = i + 1 < argc;
    auto number = [&](int base) { return std::strtoul(argv[++i], nullptr, base); };
    if (option == "--full-speed")
      variant.fullSpeed = 1;
    else if (option == "--uac1")
      variant.audioClass1 = 1;
    else if (option == "--vendor-midi")
      variant.vendorMidi = 1;
    else if (option == "--feedback")
      variant.explicitFeedback = 1;
    else if (option == "--excess-endpoints")
      variant.excessEndpoints = 1;
    else if (option == "--defect" && valued)
      variant.lengthDefect = static_cast<uint8_t>(number(10));
    else if (option == "--configurations" && valued)
      variant.configurations = static_cast<uint8_t>(number(10));
    else if (option == "--bcd" && valued)
      variant.bcdDevice = static_cast<uint16_t>(number(16));
    else if (option == "--rate" && valued)
      variant.initialRate = static_cast<uint32_t>(number(10));
    else if (option == "--bound-to" && valued) {
      const std::string binding = argv[++i];
      if (binding == "package")
        variant.binding = TavraBinding::PackageDriver;
      else if (binding == "usbaudio")
        variant.binding = TavraBinding::ClassDriver;
      else if (binding == "composite")
        variant.binding = TavraBinding::Composite;
      else
        return false;
    }
    else
      return false;
  }
  return true;
}

int Report(const char *what, const PnpResult &result) {
  if (result.error != 0) {
    std::fprintf(stderr, "emhost: %s refused (error %u)\n", what, result.error);
    return 1;
  }
  if (result.status < 0) {
    std::fprintf(stderr, "emhost: %s: the device answered 0x%08X (see emhost recorder)\n", what,
                 static_cast<uint32_t>(result.status));
    return 1;
  }
  return 0;
}

int Pnp(Machine &machine, int next, int argc, char **argv) {
  uint32_t port;
  if (next + 2 != argc || !ParsePort(argv[next], port)) return Usage();
  static const std::pair<const char *, PnpAction> kActions[] = {{"rebalance", PnpAction::Rebalance},
                                                                {"cancel-stop", PnpAction::CancelledStop},
                                                                {"disable", PnpAction::Disable},
                                                                {"cancel-disable", PnpAction::CancelledDisable}};
  for (const auto &[name, action] : kActions)
    if (std::strcmp(argv[next + 1], name) == 0) return Report(name, machine.RunPnp(port, action));
  return Usage();
}

}  // namespace

int main(int argc, char **argv) {
  int next = 1;
  const char *rootText = std::getenv("TAVRA_MACHINE_ROOT");
  if (argc > 2 && std::strcmp(argv[1], "--root") == 0) {
    rootText = argv[2];
    next = 3;
  }
  if (!rootText || next >= argc) return Usage();
  std::string root = rootText, command = argv[next++];
  if (command == "boot") {
    std::string error;
    auto machine = Machine::Boot(root, Machine::Lifetime::Detached, &error);
    if (!machine) std::fprintf(stderr, "emhost: %s\n", error.c_str());
    return machine ? 0 : 1;
  }
  if (command == "display") {
    int code = DisplayCommand(root, next, argc, argv);
    return code < 0 ? Usage() : code;
  }
  if (command == "install" && next + 2 == argc) {
    if (InstallProgram(root, argv[next], ToUtf16(argv[next + 1]))) return 0;
    std::fprintf(stderr, "emhost: cannot install %s as %s\n", argv[next], argv[next + 1]);
    return 1;
  }
  auto machine = Machine::Connect(root);
  if (!machine) {
    std::fprintf(stderr, "emhost: no machine is running in %s\n", root.c_str());
    return 1;
  }
  if (command == "stop") return machine->Stop() ? 0 : 1;
  if (command == "run" && next < argc) return Run(*machine, next, argc, argv);
  if (command == "ps") {
    for (const ProcessInfo &p : machine->Processes())
      std::printf("%8u %8u %-7s 0x%08X %4u  %s\n", p.processId, p.parentId, p.running ? "running" : "ended", p.exitCode,
                  p.handles, ToUtf8(p.commandLine).c_str());
    return 0;
  }
  if (command == "objects") {
    for (const ObjectInfo &o : machine->Objects())
      std::printf("%6u %-8s refs %-3u word 0x%08X %s\n", o.slot, TypeName(o.type),
                  o.references, o.word, ToUtf8(o.name).c_str());
    return 0;
  }
  uint32_t port;
  if (command == "plug" && next < argc && ParsePort(argv[next], port)) {
    TavraVariant variant;
    if (!ParseVariant(next + 1, argc, argv, variant)) return Usage();
    return Report("plug", machine->PlugTavra(port, variant));
  }
  if (command == "unplug" && next + 1 == argc && ParsePort(argv[next], port))
    return Report("unplug", machine->UnplugTavra(port));
  if (command == "pnp") return Pnp(*machine, next, argc, argv);
  if (command == "tavra") {
    int result = RunTavraCommand(*machine, next, argc, argv);
    return result == 2 ? Usage() : result;
  }
  if (command == "sleep") return Report("sleep", machine->Sleep());
  if (command == "resume") return Report("resume", machine->Resume());
  if (command == "interfaces") {
    for (const std::u16string &path : machine->DeviceInterfaces()) std::printf("%s\n", ToUtf8(path).c_str());
    return 0;
  }
  if (command == "kernel") {
    auto state = machine->Kernel();
    if (!state) return 1;
    std::printf("tavras %u, driver %s, pool %llu blocks %llu bytes, verifier reports %u\n%s", state->tavras,
                state->driverLoaded ? "loaded" : "not loaded", static_cast<unsigned long long>(state->poolBlocks),
                static_cast<unsigned long long>(state->poolBytes), state->verifierReports, state->text.c_str());
    return 0;
  }
  if (command == "step" && next + 1 >= argc) {
    int64_t units = next < argc ? static_cast<int64_t>(std::strtoll(argv[next], nullptr, 10)) * 10000 : 0;
    auto clock = machine->StepKernel(units);
    if (!clock) {
      std::fprintf(stderr, "emhost: the kernel is not stepped\n");
      return 1;
    }
    std::printf("interrupt time %lld, performance counter %lld at %lld Hz%s\n",
                static_cast<long long>(clock->interruptTime), static_cast<long long>(clock->performanceCounter),
                static_cast<long long>(clock->performanceFrequency), clock->stepped ? " (stepped)" : "");
    return 0;
  }
  if (command == "services" || command == "events" || command == "service" || command == "trust" ||
      command == "debug") {
    int code = ServiceCommand(*machine, command, next, argc, argv);
    return code < 0 ? Usage() : code;
  }
  if (command == "windows" || command == "screenshot" || command == "shows" || command == "click" ||
      command == "key" || command == "text") {
    int code = WindowCommand(*machine, command, next, argc, argv);
    return code < 0 ? Usage() : code;
  }
  if (command == "session") return SessionCommand(*machine, next, argc, argv);
  if (command == "recorder") {
    std::fputs(machine->FlightRecorder().c_str(), stdout);
    return 0;
  }
  return Usage();
}
