// emhost: the command-line face of a machine. The system root comes from
// --root DIR or from TAVRA_MACHINE_ROOT. kCommands below is the one table of
// commands: each names its operands and options, and both the parsing and
// the usage text come from it. A command line that does not fit (an unknown
// command or option, a missing value, a number that is not one whole number
// in its range) prints what is wrong and the command's usage, exit code 2.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include <machine/DeviceTreeMessages.h>
#include <machine/Machine.h>
#include <machine/Text.h>
#include <machine/Tokens.h>

#include "CommandLine.h"
#include "ServiceCommands.h"
#include "TavraCommands.h"
#include "WindowCommands.h"

using namespace machine;
using machine::tool::OptionSpec;
using machine::tool::ParsedOption;
using machine::tool::ValueKind;

namespace {

// What a handler returns for operands that do not fit: the usage follows.
constexpr int kBadArguments = -1;

// Prints why a command line does not fit; the caller adds the usage.
int Bad(const std::string &why) {
  std::fprintf(stderr, "emhost: %s\n", why.c_str());
  return kBadArguments;
}

// A session id or an event type: decimal, below kNoSession.
std::optional<uint32_t> SessionNumber(const char *text) {
  const std::optional<uint64_t> number = tool::ParseUnsigned(text, 10, 0, kNoSession - 1);
  if (!number) return std::nullopt;
  return static_cast<uint32_t>(*number);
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

// One command line's words after the command, with its parsed options.
struct Invocation {
  std::string root;
  Machine *machine;  // null for a command that runs without one
  int next, argc;
  char **argv;
  std::vector<ParsedOption> options;
  std::string command;
};

// "session": the console session; "logon n" makes n the console session
// (its logon process started) and sends the services the logon's session
// change; "change t n" sends them session change t of session n; "none"
// leaves none; "processes" lists every running process with its session
// and account.
int SessionCommand(Invocation &call) {
  Machine &machine = *call.machine;
  const int next = call.next, rest = call.argc - next;
  char **argv = call.argv;
  const std::string verb = rest > 0 ? argv[next] : "";
  if (rest == 0) {
    uint32_t session = machine.ConsoleSession();
    if (session == kNoSession) std::puts("console session: none");
    else std::printf("console session: %u\n", session);
    return 0;
  }
  if (verb == "logon" && rest == 2) {
    const std::optional<uint32_t> session = SessionNumber(argv[next + 1]);
    if (!session) return Bad(std::string("not a session number: ") + argv[next + 1]);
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
    if (!eventType || !session) return Bad("session change takes two numbers");
    return SendSessionChange(machine, *eventType, *session);
  }
  if (verb == "none" && rest == 1) return machine.LeaveConsole() == 0 ? 0 : 1;
  if (verb == "processes" && rest == 1) {
    for (const SessionProcess &p : machine.SessionProcesses())
      std::printf("%8u %8u %-15s %s\n", p.sessionId, p.processId, TokenOf(p.user).account,
                  ToUtf8(p.imageName).c_str());
    return 0;
  }
  return kBadArguments;
}

const OptionSpec kRunOptions[] = {
    {"--user", ValueKind::Choice, 0, 0, "interactive|administrator|system|anonymous", "the account the program runs as"},
};

// One argument is the command line verbatim. Several are the program path,
// quoted here because the shell already separated it, and its arguments
// joined by single spaces.
int Run(Invocation &call) {
  MachineUser user = MachineUser::Default;
  for (const ParsedOption &option : call.options) user = UserNamed(option.text).value_or(user);
  if (call.next == call.argc) return Bad("run needs a command line");
  std::string line = call.argv[call.next];
  if (call.argc - call.next > 1 && line.front() != '"') line.insert(0, 1, '"').push_back('"');
  for (int i = call.next + 1; i < call.argc; ++i) line.append(" ").append(call.argv[i]);
  uint32_t error = 0;
  Machine &machine = *call.machine;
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

std::optional<uint32_t> ParsePort(const char *text) {
  const std::optional<uint64_t> port = tool::ParseUnsigned(text, 10, 1, kMaxTavraPort);
  if (!port) {
    Bad(std::string("not a USB port (1..") + std::to_string(kMaxTavraPort) + "): " + text);
    return std::nullopt;
  }
  return static_cast<uint32_t>(*port);
}

const OptionSpec kPlugOptions[] = {
    {"--full-speed", ValueKind::Flag, 0, 0, nullptr, "a full-speed device"},
    {"--uac1", ValueKind::Flag, 0, 0, nullptr, "USB Audio 1.0 instead of 2.0"},
    {"--vendor-midi", ValueKind::Flag, 0, 0, nullptr, "the vendor MIDI wire format"},
    {"--feedback", ValueKind::Flag, 0, 0, nullptr, "an explicit feedback endpoint"},
    {"--excess-endpoints", ValueKind::Flag, 0, 0, nullptr, "more endpoints than the driver uses"},
    {"--defect", ValueKind::Decimal, 0, 4, nullptr, "a descriptor length defect (0 none)"},
    {"--configurations", ValueKind::Decimal, 1, 4, nullptr, "the number of configurations"},
    {"--bcd", ValueKind::Hex, 0, 0xFFFF, nullptr, "the device release number"},
    {"--rate", ValueKind::Decimal, 1, UINT32_MAX, nullptr, "the initial sample rate in Hz"},
    {"--bound-to", ValueKind::Choice, 0, 0, "package|usbaudio|composite", "the driver the device is bound to"},
};

TavraVariant VariantOf(const std::vector<ParsedOption> &options) {
  TavraVariant variant;
  static constexpr TavraBinding kBindings[] = {TavraBinding::PackageDriver, TavraBinding::ClassDriver,
                                               TavraBinding::Composite};
  for (const ParsedOption &option : options) {
    const std::string_view name = option.spec->name;
    const auto value = option.value;  // in the option's range
    if (name == "--full-speed") variant.fullSpeed = 1;
    else if (name == "--uac1") variant.audioClass1 = 1;
    else if (name == "--vendor-midi") variant.vendorMidi = 1;
    else if (name == "--feedback") variant.explicitFeedback = 1;
    else if (name == "--excess-endpoints") variant.excessEndpoints = 1;
    else if (name == "--defect") variant.lengthDefect = static_cast<uint8_t>(value);
    else if (name == "--configurations") variant.configurations = static_cast<uint8_t>(value);
    else if (name == "--bcd") variant.bcdDevice = static_cast<uint16_t>(value);
    else if (name == "--rate") variant.initialRate = static_cast<uint32_t>(value);
    else if (name == "--bound-to") variant.binding = kBindings[value];
  }
  return variant;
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

int Plug(Invocation &call) {
  const std::optional<uint32_t> port = ParsePort(call.argv[call.next]);
  if (!port) return kBadArguments;
  return Report("plug", call.machine->PlugTavra(*port, VariantOf(call.options)));
}

int Unplug(Invocation &call) {
  const std::optional<uint32_t> port = ParsePort(call.argv[call.next]);
  if (!port) return kBadArguments;
  return Report("unplug", call.machine->UnplugTavra(*port));
}

int Pnp(Invocation &call) {
  const std::optional<uint32_t> port = ParsePort(call.argv[call.next]);
  if (!port) return kBadArguments;
  static const std::pair<const char *, PnpAction> kActions[] = {{"rebalance", PnpAction::Rebalance},
                                                                {"cancel-stop", PnpAction::CancelledStop},
                                                                {"disable", PnpAction::Disable},
                                                                {"cancel-disable", PnpAction::CancelledDisable}};
  for (const auto &[name, action] : kActions)
    if (std::strcmp(call.argv[call.next + 1], name) == 0) return Report(name, call.machine->RunPnp(*port, action));
  return Bad(std::string("no PnP sequence is named ") + call.argv[call.next + 1]);
}

int Boot(Invocation &call) {
  std::string error;
  auto machine = Machine::Boot(call.root, Machine::Lifetime::Detached, &error);
  if (!machine) std::fprintf(stderr, "emhost: %s\n", error.c_str());
  return machine ? 0 : 1;
}

int Install(Invocation &call) {
  char **argv = call.argv + call.next;
  if (InstallProgram(call.root, argv[0], ToUtf16(argv[1]))) return 0;
  std::fprintf(stderr, "emhost: cannot install %s as %s\n", argv[0], argv[1]);
  return 1;
}

int ListProcesses(Invocation &call) {
  for (const ProcessInfo &p : call.machine->Processes())
    std::printf("%8u %8u %-7s 0x%08X %4u  %s\n", p.processId, p.parentId, p.running ? "running" : "ended", p.exitCode,
                p.handles, ToUtf8(p.commandLine).c_str());
  return 0;
}

int ListObjects(Invocation &call) {
  for (const ObjectInfo &o : call.machine->Objects())
    std::printf("%6u %-8s refs %-3u word 0x%08X %s\n", o.slot, TypeName(o.type), o.references, o.word,
                ToUtf8(o.name).c_str());
  return 0;
}

int Interfaces(Invocation &call) {
  for (const std::u16string &path : call.machine->DeviceInterfaces()) std::printf("%s\n", ToUtf8(path).c_str());
  return 0;
}

int KernelState(Invocation &call) {
  auto state = call.machine->Kernel();
  if (!state) return 1;
  std::printf("tavras %u, driver %s, pool %llu blocks %llu bytes, verifier reports %u, late frames %llu dpcs %llu\n%s",
              state->tavras, state->driverLoaded ? "loaded" : "not loaded",
              static_cast<unsigned long long>(state->poolBlocks), static_cast<unsigned long long>(state->poolBytes),
              state->verifierReports, static_cast<unsigned long long>(state->lateFrames),
              static_cast<unsigned long long>(state->lateDpcs), state->text.c_str());
  return 0;
}

// At most a day per step: the kernel clock counts 100 ns units.
constexpr uint64_t kMostStepMilliseconds = 24ull * 3600 * 1000;

int Step(Invocation &call) {
  int64_t units = 0;
  if (call.next < call.argc) {
    const std::optional<uint64_t> ms = tool::ParseUnsigned(call.argv[call.next], 10, 0, kMostStepMilliseconds);
    if (!ms) return Bad(std::string("not a step in milliseconds (0..") + std::to_string(kMostStepMilliseconds) +
                        "): " + call.argv[call.next]);
    units = static_cast<int64_t>(*ms) * 10000;
  }
  auto clock = call.machine->StepKernel(units);
  if (!clock) {
    std::fprintf(stderr, "emhost: the kernel is not stepped\n");
    return 1;
  }
  std::printf("interrupt time %lld, performance counter %lld at %lld Hz%s\n",
              static_cast<long long>(clock->interruptTime), static_cast<long long>(clock->performanceCounter),
              static_cast<long long>(clock->performanceFrequency), clock->stepped ? " (stepped)" : "");
  return 0;
}

int Recorder(Invocation &call) {
  std::fputs(call.machine->FlightRecorder().c_str(), stdout);
  return 0;
}

int Services(Invocation &call) {
  return ServiceCommand(*call.machine, call.command, call.next, call.argc, call.argv);
}
int Windows(Invocation &call) { return WindowCommand(*call.machine, call.command, call.next, call.argc, call.argv); }
int Display(Invocation &call) { return DisplayCommand(call.root, call.next, call.argc, call.argv); }
int Tavra(Invocation &call) {
  const int code = RunTavraCommand(*call.machine, call.next, call.argc, call.argv);
  return code == 2 ? kBadArguments : code;
}

// Where a command's options stand: none, right after its first operand to
// the end (plug PORT --rate 44100), or leading, up to the first word that is
// no option (run --user system C:\x.exe --not-an-emhost-option).
enum class OptionPlace { None, AfterFirstOperand, Leading };

struct Command {
  const char *name;
  const char *synopsis;  // its operands; lines after the first start with "|"
  int fewest, most;      // operands (after the options are taken), most -1 for any number
  bool needsMachine;
  int (*run)(Invocation &);
  std::span<const OptionSpec> options = {};
  OptionPlace place = OptionPlace::None;
};

const Command kCommands[] = {
    {"boot", "", 0, 0, false, Boot},
    {"stop", "", 0, 0, true, [](Invocation &call) { return call.machine->Stop() ? 0 : 1; }},
    {"run", "[options] <command line>", 0, -1, true, Run, kRunOptions, OptionPlace::Leading},
    {"install", "<host file> <C:\\ path>", 2, 2, false, Install},
    {"ps", "", 0, 0, true, ListProcesses},
    {"objects", "", 0, 0, true, ListObjects},
    {"recorder", "", 0, 0, true, Recorder},
    {"plug", "<port> [options]", 1, 1, true, Plug, kPlugOptions, OptionPlace::AfterFirstOperand},
    {"unplug", "<port>", 1, 1, true, Unplug},
    {"pnp", "<port> rebalance|cancel-stop|disable|cancel-disable", 2, 2, true, Pnp},
    {"sleep", "", 0, 0, true, [](Invocation &call) { return Report("sleep", call.machine->Sleep()); }},
    {"resume", "", 0, 0, true, [](Invocation &call) { return Report("resume", call.machine->Resume()); }},
    {"interfaces", "", 0, 0, true, Interfaces},
    {"kernel", "", 0, 0, true, KernelState},
    {"step", "[milliseconds]", 0, 1, true, Step},
    {"tavra", kTavraUsage, 2, -1, true, Tavra},
    {"services", "", 0, 0, true, Services},
    {"events", "", 0, 0, true, Services},
    {"debug", "<process id>", 1, 1, true, Services},
    {"service", "create <name> <image path> [start type]\nstart|stop|query <name>\ncontrol <name> <code> [event type]",
     2, 4, true, Services},
    {"trust", "list | add <C:\\ path> | install <catalog file>", 1, 2, true, Services},
    {"session", "[logon <n> | change <event type> <n> | none | processes]", 0, 3, true, SessionCommand},
    {"windows", "", 0, 0, true, Windows},
    {"click", "<x> <y>", 2, 2, true, Windows},
    {"key", "<chord>...", 1, -1, true, Windows},
    {"text", "<text>", 1, 1, true, Windows},
    {"screenshot", "[<window handle, hex>] <file.png> [<x> <y> <width> <height>]", 1, 6, true, Windows},
    {"shows", "<window handle, hex> <x> <y> <image.png> [seconds]", 4, 5, true, Windows},
    {"display", "[null | x11 <X display, :N>]", 0, 2, false, Display},
};

// The command's usage: a line per form, then its options.
std::string UsageOf(const Command &command) {
  const std::string prefix = std::string("emhost [--root DIR] ") + command.name;
  std::string text, synopsis = command.synopsis;
  for (size_t start = 0; start < synopsis.size() || start == 0;) {
    size_t end = synopsis.find('\n', start);
    if (end == std::string::npos) end = synopsis.size();
    const std::string form = synopsis.substr(start, end - start);
    // A form that starts with "|" goes on with the line above.
    if (!form.empty() && form[0] == '|') text += std::string(prefix.size() + 1, ' ') + form + "\n";
    else text += prefix + (form.empty() ? "" : " ") + form + "\n";
    start = end + 1;
  }
  if (!command.options.empty()) text += tool::OptionHelp(command.options);
  return text;
}

// The usage of one command, or of all; exit code 2.
int Usage(const Command *command = nullptr) {
  std::string text;
  for (const Command &each : kCommands)
    if (!command || &each == command) text += UsageOf(each);
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    std::fprintf(stderr, "%s%s\n", start == 0 ? "usage: " : "       ", text.substr(start, end - start).c_str());
    start = end + 1;
  }
  return 2;
}

// Takes the command's options out of argv (moving its operands together)
// and checks the operand count; false with the error printed.
bool TakeOptions(const Command &command, Invocation &call) {
  std::string error;
  int first = call.next, last = call.argc;
  if (command.place == OptionPlace::AfterFirstOperand) {
    first = std::min(call.next + 1, call.argc);
  } else if (command.place == OptionPlace::Leading) {
    // Options up to the first word without dashes; one with a value takes
    // the word after it.
    last = first;
    while (last < call.argc && std::strncmp(call.argv[last], "--", 2) == 0) {
      const OptionSpec *spec = nullptr;
      for (const OptionSpec &option : command.options)
        if (std::strcmp(option.name, call.argv[last]) == 0) spec = &option;
      last += spec && spec->kind != ValueKind::Flag ? 2 : 1;
    }
    last = std::min(last, call.argc);
  } else {
    first = last;
  }
  std::optional<std::vector<ParsedOption>> options =
      tool::ParseOptions(command.options, std::span<char *const>(call.argv + first, call.argv + last), error);
  if (!options) {
    Bad(std::string(command.name) + ": " + error);
    return false;
  }
  call.options = std::move(*options);
  // The operands: those before the options and those after them.
  std::copy(call.argv + last, call.argv + call.argc, call.argv + first);
  call.argc -= last - first;
  const int operands = call.argc - call.next;
  if (operands < command.fewest || (command.most >= 0 && operands > command.most)) {
    Bad(std::string(command.name) + ": " + (operands < command.fewest ? "too few" : "too many") + " arguments");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  int next = 1;
  const char *rootText = std::getenv("TAVRA_MACHINE_ROOT");
  if (argc > 1 && std::strcmp(argv[1], "--root") == 0) {
    if (argc < 3) return Bad("--root needs a folder"), Usage();
    rootText = argv[2];
    next = 3;
  }
  if (next >= argc) return Bad("no command"), Usage();
  if (!rootText) return Bad("no machine root: give --root DIR or set TAVRA_MACHINE_ROOT"), Usage();
  const std::string name = argv[next++];
  const Command *command = nullptr;
  for (const Command &each : kCommands)
    if (name == each.name) command = &each;
  if (!command) return Bad("unknown command " + name), Usage();
  Invocation call{rootText, nullptr, next, argc, argv, {}, name};
  if (!TakeOptions(*command, call)) return Usage(command);
  std::unique_ptr<Machine> machine;
  if (command->needsMachine) {
    machine = Machine::Connect(call.root);
    if (!machine) {
      std::fprintf(stderr, "emhost: no machine is running in %s\n", call.root.c_str());
      return 1;
    }
    call.machine = machine.get();
  }
  const int code = command->run(call);
  if (code == kBadArguments) return Usage(command);
  return code;
}
