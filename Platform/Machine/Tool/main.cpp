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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <machine/Machine.h>
#include <machine/Text.h>
#include <machine/Tokens.h>

using namespace machine;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: emhost [--root DIR] boot|stop|ps|objects|recorder\n"
               "       emhost [--root DIR] run [--user interactive|administrator|system|anonymous] <command line>\n"
               "       emhost [--root DIR] install <host file> <C:\\ path>\n");
  return 2;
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
  if (command == "recorder") {
    std::fputs(machine->FlightRecorder().c_str(), stdout);
    return 0;
  }
  return Usage();
}
