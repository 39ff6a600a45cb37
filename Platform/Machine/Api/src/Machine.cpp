/*
 * Client side of the control protocol. Boot forks and execs the daemon on a system root, then
 * polls until its channel accepts a connection; Connect only attaches to a running one. Every
 * query packs a fixed-layout request struct, sends it through Call, and reads the reply in place;
 * the reply's header carries a Win32 error, and BodyOf refuses short or failed replies. Long lists
 * come back page by page (Processes, ReadTavra). Install, Configure and PlanFaults write under the
 * root directly, without the daemon. Stop ends the daemon and waits until its process is gone, or
 * its end of the channel has closed.
 */
#include <machine/Machine.h>

#include <machine/DeviceMessages.h>
#include <machine/Sanitizers.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/Futex.h>
#include <machine/DrivePath.h>
#include <winerror.h>

namespace machine {

namespace {

// Boot polls for the channel, and Stop waits for the daemon, up to 10 s each; at 2 ms between
// tries that is at most about 5000 tries.
constexpr auto kBootTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// Reads the header at the reply's first byte without a size check, so callers use it only once
// Call has returned true.
const ReplyHeader *Header(const std::vector<uint8_t> &reply) {
  return reinterpret_cast<const ReplyHeader *>(reply.data());
}

// Body is the whole reply struct, header included, because the cast is from the reply's first
// byte. Null when the reply is shorter than Body or its header reports an error.
template <typename Body>
const Body *BodyOf(const std::vector<uint8_t> &reply) {
  if (reply.size() < sizeof(Body) || Header(reply)->error != 0) return nullptr;
  return reinterpret_cast<const Body *>(reply.data());
}

// Non-blocking, and true only for a child of this process that has ended; the call reaps it, so
// asking again afterwards returns false.
bool ProcessGone(int pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// The daemon's end of a connection closes when its process ends, after its
// last write under the root (journal, snapshot, recorder dump).
bool ChannelClosed(int fd, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    // A poll time-out or an interrupted poll loops back, so the deadline check above decides the
    // outcome.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char discard[256];
    const ssize_t got = recv(fd, discard, sizeof discard, MSG_DONTWAIT);
    // Zero bytes is an orderly close, and any hard error such as a reset also counts as closed;
    // data that still arrives is read and dropped.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

// A list reply is a ListReply followed by `count` fixed-size entries copied out byte for byte; a
// reply too short for the count gives an empty list, e.g. count 3 needs sizeof(ListReply) + 3 *
// sizeof(Entry) bytes.
template <typename Entry>
std::vector<Entry> Entries(const std::vector<uint8_t> &reply) {
  std::vector<Entry> out;
  const auto *list = BodyOf<ListReply>(reply);
  if (!list || reply.size() < sizeof(ListReply) + size_t{list->count} * sizeof(Entry)) return out;
  out.resize(list->count);
  std::memcpy(out.data(), reply.data() + sizeof(ListReply), out.size() * sizeof(Entry));
  return out;
}

// Text runs up to the first null or up to `capacity` units, whichever comes first; capacity 4 on
// u"abcdef" gives u"abcd".
std::u16string TextOf(const char16_t *text, size_t capacity) {
  return std::u16string(
      text, std::char_traits<char16_t>::length(text) < capacity ? std::char_traits<char16_t>::length(text) : capacity);
}

// This process's environment; a ThreadSanitizer build sends an owned
// daemon's reports (and those of the programs it starts, which inherit it)
// to files under Logs, where the test that booted it finds them.
std::vector<std::string> DaemonEnvironment(const std::string &systemRoot, Machine::Lifetime lifetime) {
  // Copies every variable except TSAN_OPTIONS. That one is held back so log_path can be added to
  // it: "halt_on_error=1" becomes "halt_on_error=1 log_path=<root>/Logs/sanitizer".
  std::vector<std::string> environment;
  std::string tsanOptions;
  for (char **entry = environ; *entry; ++entry) {
    // 13 is the length of "TSAN_OPTIONS=", so the value starts right after the equals sign.
    if (std::strncmp(*entry, "TSAN_OPTIONS=", 13) == 0)
      tsanOptions = *entry + 13;
    else
      environment.emplace_back(*entry);
  }
#if defined(TAVRA_THREAD_SANITIZER)
  if (lifetime == Machine::Lifetime::OwnedByCaller)
    tsanOptions += (tsanOptions.empty() ? "" : " ") + std::string("log_path=") + SanitizerLogPrefix(systemRoot);
#else
  (void)systemRoot;
  (void)lifetime;
#endif
  // Put back only when it has options; an empty TSAN_OPTIONS is left out.
  if (!tsanOptions.empty()) environment.push_back("TSAN_OPTIONS=" + tsanOptions);
  return environment;
}

}  // namespace

// The sanitizer adds ".<pid>" to this prefix, one file per process.
std::string SanitizerLogPrefix(const std::string &systemRoot) { return systemRoot + "/Logs/sanitizer"; }

bool SanitizerReportsInLogs() {
#if defined(TAVRA_THREAD_SANITIZER)
  return true;
#else
  return false;
#endif
}

// Reads every file under Logs whose name starts with "sanitizer.", each after a "---- name ----"
// line, in directory order; a missing Logs directory gives "".
std::string SanitizerReports(const std::string &systemRoot) {
  std::string reports;
  std::error_code ignored;
  const std::string prefix = std::filesystem::path(SanitizerLogPrefix(systemRoot)).filename().string() + ".";
  for (const auto &file : std::filesystem::directory_iterator(systemRoot + "/Logs", ignored)) {
    // rfind at position 0 is a starts-with test.
    if (file.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::ifstream in(file.path());
    reports += "---- " + file.path().filename().string() + " ----\n";
    reports.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return reports;
}

std::string Machine::DefaultDaemonPath() { return TAVRA_EMHOSTD_PATH; }

std::unique_ptr<Machine> Machine::Boot(const std::string &systemRoot, Lifetime lifetime, std::string *error) {
  std::error_code ignored;
  // Logs must exist before the fork, since a detached child opens its log files there.
  std::filesystem::create_directories(systemRoot + "/drive_c", ignored);
  std::filesystem::create_directories(systemRoot + "/Logs", ignored);
  std::string daemonPath = DefaultDaemonPath();
  // Built before the fork: the child of a threaded process may only exec.
  std::vector<std::string> environment = DaemonEnvironment(systemRoot, lifetime);
  // These pointers point into `environment`, which the forked child keeps as its own copy until
  // execve.
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Taken before the fork so the child can detect a parent that ended before the death signal was
  // armed.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    if (lifetime == Lifetime::OwnedByCaller) {
      // Alone, the death signal does not cover a parent that ended between fork and prctl; the
      // getppid check below catches that case.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
    } else {
      // A detached daemon outlives the tool that booted it: it keeps none of
      // the tool's terminal or pipes, and writes its complaints to Logs/.
      // What the machine's programs print lands in Logs/console.log.
      setsid();
      // When a log file cannot be opened, that stream goes to /dev/null.
      int null = open("/dev/null", O_RDWR);
      int log = open((systemRoot + "/Logs/emhostd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      int console = open((systemRoot + "/Logs/console.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(null, 0);
      dup2(console >= 0 ? console : null, 1);
      dup2(log >= 0 ? log : null, 2);
    }
    // The daemon's only argument is the system root.
    char *argv[] = {daemonPath.data(), const_cast<char *>(systemRoot.c_str()), nullptr};
    execve(daemonPath.c_str(), argv, envp.data());
    // Reached only when exec fails; _exit runs none of the parent's exit handlers in the child.
    _exit(127);
  }
  if (pid < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // Boot counts as done as soon as the channel accepts a connection. Only an owned machine keeps
  // the pid, so a detached one is never stopped by the destructor.
  auto deadline = std::chrono::steady_clock::now() + kBootTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = Channel::ConnectToRoot(systemRoot.c_str());
    if (fd >= 0)
      return std::unique_ptr<Machine>(
          new Machine(systemRoot, fd, lifetime == Lifetime::OwnedByCaller ? static_cast<int>(pid) : -1));
    // A child that has already exited (exec failure, daemon startup failure) ends the wait early.
    if (ProcessGone(pid)) {
      if (error) *error = "the daemon did not boot (see its standard error)";
      return nullptr;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // On time-out the child is killed and reaped whatever its lifetime.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (error) *error = "the daemon did not answer within the boot time-out";
  return nullptr;
}

// Keeps no pid, so destroying this object leaves the daemon running; an explicit Stop still ends
// it.
std::unique_ptr<Machine> Machine::Connect(const std::string &systemRoot) {
  int fd = Channel::ConnectToRoot(systemRoot.c_str());
  if (fd < 0) return nullptr;
  return std::unique_ptr<Machine>(new Machine(systemRoot, fd, -1));
}

// Only an owned machine is stopped here; Stop sets the pid to -1, so the destructor never stops it
// twice.
Machine::~Machine() {
  if (daemonPid_ > 0) Stop();
}

// False means no reply arrived; `reply` is only read after true.
bool Machine::Call(const void *request, size_t bytes, std::vector<uint8_t> &reply) {
  return channel_.Call(request, bytes, reply);
}

bool Machine::Stop() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::Stop)};
  std::vector<uint8_t> reply;
  bool answered = Call(&request, sizeof(request), reply);
  // A daemon that is not our child cannot be waited for, so the closing of its channel end stands
  // for its end.
  if (daemonPid_ <= 0) return answered && ChannelClosed(channel_.fd(), kStopTimeout);
  auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  // Polls every 2 ms. After the time-out it kills and reaps the daemon, yet still reports whether
  // the daemon answered the stop request.
  while (!ProcessGone(daemonPid_)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(daemonPid_, SIGKILL);
      waitpid(daemonPid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  daemonPid_ = -1;
  return answered;
}

std::optional<uint32_t> Machine::Run(const std::u16string &commandLine, uint32_t *error, MachineUser user) {
  // The struct is followed by the command line's UTF-16 units without a terminator; u"a.exe" adds
  // 10 bytes, with commandLineUnits 5.
  std::vector<uint8_t> request(sizeof(CreateProcessRequest) + commandLine.size() * sizeof(char16_t));
  auto *body = reinterpret_cast<CreateProcessRequest *>(request.data());
  body->header = HeaderFor<CreateProcessRequest>(Op::CreateProcess);
  body->commandLineUnits = static_cast<uint32_t>(commandLine.size());
  body->user = static_cast<uint32_t>(user);
  std::memcpy(request.data() + sizeof(*body), commandLine.data(), commandLine.size() * sizeof(char16_t));
  std::vector<uint8_t> reply;
  if (!Call(request.data(), request.size(), reply)) {
    // No reply from the daemon is reported as ERROR_NOT_READY.
    if (error) *error = ERROR_NOT_READY;
    return std::nullopt;
  }
  // The header's error is stored even on success, so *error is 0 when a process was created.
  if (error) *error = Header(reply)->error;
  const auto *created = BodyOf<CreateProcessReply>(reply);
  if (!created) return std::nullopt;
  return created->processId;
}

// Polls every 2 ms. Running is checked before the deadline, so a process that has ended is still
// reported at or after the time-out; an unknown pid or a failed query gives nullopt.
std::optional<uint32_t> Machine::WaitForExit(uint32_t processId, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  QueryProcessRequest request{HeaderFor<QueryProcessRequest>(Op::QueryProcess), processId, 0};
  std::vector<uint8_t> reply;
  while (Call(&request, sizeof(request), reply)) {
    const auto *state = BodyOf<QueryProcessReply>(reply);
    if (!state) return std::nullopt;
    if (!state->running) return state->exitCode;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

bool Machine::Terminate(uint32_t processId, uint32_t exitCode) {
  // True only when the daemon answered with error 0.
  TerminateRequest request{HeaderFor<TerminateRequest>(Op::TerminateProcess), 0, processId, exitCode};
  std::vector<uint8_t> reply;
  return Call(&request, sizeof(request), reply) && Header(reply)->error == 0;
}

// Page by page: a reply holds what one message can, and the next page
// starts after its last pid.
std::vector<ProcessInfo> Machine::Processes() {
  // The cursor starts at pid 0, so the first page holds the lowest pids.
  ListProcessesRequest request{HeaderFor<ListProcessesRequest>(Op::ListProcesses), 0, 0};
  std::vector<uint8_t> reply;
  std::vector<ProcessInfo> out;
  for (;;) {
    if (!Call(&request, sizeof(request), reply)) return out;
    const auto *list = BodyOf<ListReply>(reply);
    for (const ProcessEntry &entry : Entries<ProcessEntry>(reply))
      out.push_back({entry.processId, entry.parentId, entry.running != 0, entry.exitCode, entry.handles,
                     TextOf(entry.commandLine, kListTextUnits)});
    // Stops when the daemon has no more, or when the last pid held did not move past the cursor.
    // An empty page leaves the last pid equal to the cursor, so this guard ends the loop. A page
    // ending at pid 40 with `more` set asks next for pids after 40.
    if (!list || !list->more || out.empty() || out.back().processId <= request.afterProcessId) return out;
    request.afterProcessId = out.back().processId;
  }
}

// One reply, no paging: only what a single message holds.
std::vector<ObjectInfo> Machine::Objects() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::ListObjects)};
  std::vector<uint8_t> reply;
  std::vector<ObjectInfo> out;
  if (!Call(&request, sizeof(request), reply)) return out;
  for (const ObjectEntry &entry : Entries<ObjectEntry>(reply))
    out.push_back({entry.slot, static_cast<ObjectType>(entry.type), entry.references, entry.word,
                   TextOf(entry.name, kListTextUnits)});
  return out;
}

std::optional<MachineCounts> Machine::Counts() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::Counts)};
  std::vector<uint8_t> reply;
  if (!Call(&request, sizeof(request), reply)) return std::nullopt;
  const auto *counts = BodyOf<CountsReply>(reply);
  if (!counts) return std::nullopt;
  return MachineCounts{counts->objects, counts->handles, counts->processes, counts->names};
}

std::optional<DeviceIoCounts> Machine::DeviceCounts() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::DeviceCounts)};
  std::vector<uint8_t> reply;
  if (!Call(&request, sizeof(request), reply)) return std::nullopt;
  const auto *counts = BodyOf<DeviceCountsReply>(reply);
  if (!counts) return std::nullopt;
  return DeviceIoCounts{counts->files,        counts->requests,   counts->eventReferences,
                        counts->lockedRanges, counts->requestors, counts->interfaces};
}

std::vector<std::u16string> Machine::DeviceInterfaces(const void *category) {
  // The second field is true when no category is given, asking for every category.
  ListDeviceInterfacesRequest request{
      HeaderFor<ListDeviceInterfacesRequest>(Op::ListDeviceInterfaces), category == nullptr, 0, {}};
  if (category != nullptr) std::memcpy(request.category, category, sizeof request.category);
  std::vector<uint8_t> reply;
  std::vector<std::u16string> paths;
  if (!Call(&request, sizeof(request), reply) || !BodyOf<ListReply>(reply)) return paths;
  // The body is UTF-16 paths, each ended by a null; u"A\0B\0" gives {u"A", u"B"}. Units after the
  // last null, and an odd final byte, are dropped.
  std::u16string text((reply.size() - sizeof(ListReply)) / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), reply.data() + sizeof(ListReply), text.size() * sizeof(char16_t));
  for (size_t start = 0, end; (end = text.find(u'\0', start)) != std::u16string::npos; start = end + 1)
    paths.push_back(text.substr(start, end - start));
  return paths;
}

// Here `count` is the length of the text in bytes. A daemon that does not answer yields a readable
// note instead of "", which callers can print as is.
std::string Machine::FlightRecorder() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::DumpRecorder)};
  std::vector<uint8_t> reply;
  if (!Call(&request, sizeof(request), reply)) return "(the machine's daemon is not answering)\n";
  const auto *list = BodyOf<ListReply>(reply);
  if (!list || reply.size() < sizeof(ListReply) + list->count) return {};
  return std::string(reinterpret_cast<const char *>(reply.data()) + sizeof(ListReply), list->count);
}

// No reply gives ERROR_NOT_READY with status 0. The status comes only from a body that passes
// BodyOf, so an error reply carries status 0.
PnpResult Machine::CallPnp(const void *request, size_t bytes) {
  std::vector<uint8_t> reply;
  if (!Call(request, bytes, reply)) return {ERROR_NOT_READY, 0};
  const auto *answer = BodyOf<PnpReply>(reply);
  return {Header(reply)->error, answer ? answer->status : 0};
}

PnpResult Machine::PlugTavra(uint32_t port, const TavraVariant &variant) {
  PlugTavraRequest request{HeaderFor<PlugTavraRequest>(Op::PlugTavra), port, 0, variant};
  return CallPnp(&request, sizeof request);
}

PnpResult Machine::RunPnp(uint32_t port, PnpAction action) {
  PnpRequest request{HeaderFor<PnpRequest>(Op::Pnp), port, static_cast<uint32_t>(action)};
  return CallPnp(&request, sizeof request);
}

// true puts the machine to sleep, false resumes it.
PnpResult Machine::SetPower(bool sleep) {
  PowerRequest request{HeaderFor<PowerRequest>(Op::Power), sleep, 0};
  return CallPnp(&request, sizeof request);
}

// Returns the header's error; whatever else the reply holds is not read.
uint32_t Machine::SendTavra(const TavraCommand &command) {
  std::vector<uint8_t> request = EncodeTavraControl(command);
  std::vector<uint8_t> reply;
  if (!Call(request.data(), request.size(), reply)) return ERROR_NOT_READY;
  return Header(reply)->error;
}

namespace {

// Members other than port, action and the two values keep their defaults, so the MIDI, fault and
// packet lists start empty.
TavraCommand CommandFor(uint32_t port, TavraAction action, uint32_t value = 0, uint32_t value2 = 0) {
  TavraCommand command;
  command.port = port;
  command.action = action;
  command.value = value;
  command.value2 = value2;
  return command;
}

}  // namespace

uint32_t Machine::ControlTavra(uint32_t port, TavraAction action, uint32_t value, uint32_t value2) {
  return SendTavra(CommandFor(port, action, value, value2));
}

// The events are copied into the command and then encoded into one message, as are the fault rules
// and packets below.
uint32_t Machine::PlayTavraMidi(uint32_t port, std::span<const TavraMidiEvent> events) {
  TavraCommand command = CommandFor(port, TavraAction::PlayMidi);
  command.midi.assign(events.begin(), events.end());
  return SendTavra(command);
}

uint32_t Machine::AddTavraFaultRules(uint32_t port, std::span<const TavraFaultRule> rules) {
  TavraCommand command = CommandFor(port, TavraAction::AddFaultRules);
  command.faults.assign(rules.begin(), rules.end());
  return SendTavra(command);
}

uint32_t Machine::InjectTavraPackets(uint32_t port, std::span<const TavraInjectedPacket> packets) {
  TavraCommand command = CommandFor(port, TavraAction::InjectPackets);
  command.packets.assign(packets.begin(), packets.end());
  return SendTavra(command);
}

// Layout: the request struct, then for each rule the rule itself and its answer bytes. Two rules
// with 4 and 0 answer bytes need sizeof(PlanPropertyFaultsRequest) + 2 * sizeof(PropertyFaultRule)
// + 4 bytes.
uint32_t Machine::PlanPropertyFaults(const std::vector<PropertyFault> &plan) {
  std::vector<uint8_t> bytes(sizeof(PlanPropertyFaultsRequest));
  for (const PropertyFault &fault : plan) {
    PropertyFaultRule rule = fault.rule;
    rule.answerBytes = static_cast<uint32_t>(fault.answer.size());
    const auto *data = reinterpret_cast<const uint8_t *>(&rule);
    bytes.insert(bytes.end(), data, data + sizeof(rule));
    bytes.insert(bytes.end(), fault.answer.begin(), fault.answer.end());
  }
  // A plan too big for one message is refused before anything is sent.
  if (bytes.size() > kMaxMessage) return ERROR_INVALID_PARAMETER;
  PlanPropertyFaultsRequest body{HeaderFor<PlanPropertyFaultsRequest>(Op::PlanPropertyFaults),
                                 static_cast<uint32_t>(plan.size()), 0};
  // The header's size is set to the whole message length, rules and answers included.
  body.header.size = static_cast<uint32_t>(bytes.size());
  // The filled-in struct goes into the bytes kept free at the front.
  std::memcpy(bytes.data(), &body, sizeof(body));
  std::vector<uint8_t> reply;
  return Call(bytes.data(), bytes.size(), reply) ? Header(reply)->error : uint32_t{ERROR_NOT_READY};
}

// value2 carries how many items are already held, as the read's offset. With total 300 and pages
// of 128, reads at 0, 128 and 256 end at 300.
template <typename Item>
std::optional<std::vector<Item>> Machine::ReadTavra(uint32_t port, TavraAction action, uint32_t value) {
  std::vector<Item> items;
  for (;;) {
    std::vector<uint8_t> request =
        EncodeTavraControl(CommandFor(port, action, value, static_cast<uint32_t>(items.size())));
    std::vector<uint8_t> reply;
    if (!Call(request.data(), request.size(), reply) || Header(reply)->error != 0) return std::nullopt;
    const auto *answer = BodyOf<TavraControlReply>(reply);
    // A page too short for its count gives nullopt, dropping the pages already read.
    if (!answer || reply.size() < sizeof(TavraControlReply) + size_t{answer->count} * sizeof(Item)) return std::nullopt;
    // An empty page ends the read with what is held, even if that is below total.
    if (answer->count == 0) return items;
    size_t had = items.size();
    items.resize(had + answer->count);
    std::memcpy(items.data() + had, reply.data() + sizeof(TavraControlReply), answer->count * sizeof(Item));
    if (items.size() >= answer->total) return items;
  }
}

std::optional<std::vector<TavraControlRecord>> Machine::TavraControlLog(uint32_t port) {
  return ReadTavra<TavraControlRecord>(port, TavraAction::ReadControlLog, 0);
}

std::optional<std::vector<std::array<uint8_t, 4>>> Machine::TavraMidiReceived(uint32_t port, uint8_t cable) {
  return ReadTavra<std::array<uint8_t, 4>>(port, TavraAction::ReadMidiReceived, cable);
}

std::optional<std::vector<int32_t>> Machine::TavraPlayback(uint32_t port, uint32_t channel) {
  return ReadTavra<int32_t>(port, TavraAction::ReadPlayback, channel);
}

std::optional<std::vector<TavraIsoPacket>> Machine::TavraIsoPackets(uint32_t port, bool playback) {
  // 1 selects the playback (OUT) packets, 0 those of capture (IN).
  return ReadTavra<TavraIsoPacket>(port, TavraAction::ReadIsoPackets, playback ? 1 : 0);
}

std::optional<KernelState> Machine::Kernel() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::KernelState)};
  std::vector<uint8_t> reply;
  if (!Call(&request, sizeof(request), reply)) return std::nullopt;
  const auto *state = BodyOf<KernelStateReply>(reply);
  // The verifier text follows the struct, textBytes long; a reply shorter than that gives nullopt.
  if (!state || reply.size() < sizeof(KernelStateReply) + state->textBytes) return std::nullopt;
  return KernelState{state->poolBlocks, state->poolBytes, state->verifierReports, state->tavras,
                     state->driverLoaded != 0,
                     std::string(reinterpret_cast<const char *>(reply.data()) + sizeof(KernelStateReply),
                                 state->textBytes),
                     state->lateFrames, state->lateDpcs};
}

// Units 0 only reads the clock without moving it.
std::optional<KernelClock> Machine::StepKernel(int64_t units) {
  StepKernelRequest request{HeaderFor<StepKernelRequest>(Op::StepKernel), units};
  std::vector<uint8_t> reply;
  if (!Call(&request, sizeof(request), reply)) return std::nullopt;
  const auto *clock = BodyOf<KernelClockReply>(reply);
  if (!clock) return std::nullopt;
  return KernelClock{clock->interruptTime, clock->performanceCounter, clock->performanceFrequency, clock->stepped != 0};
}

// Needs no daemon; it only copies a file under the root.
bool Machine::Install(const std::string &hostFile, const std::u16string &windowsPath) {
  return InstallProgram(root_, hostFile, windowsPath);
}

bool Machine::Configure(const MachineConfig &config) { return WriteMachineConfig(root_, config); }

// The file is truncated and rewritten. An empty plan writes whatever FormatFaultPlan gives for no
// rules. Success is the stream's state after flushing, so a file that could not be opened reports
// false.
bool Machine::PlanFaults(const std::vector<CallFault> &plan) {
  std::ofstream file(root_ + "/" + kFaultPlanFile, std::ios::trunc);
  file << FormatFaultPlan(plan);
  return static_cast<bool>(file.flush());
}

bool InstallProgram(const std::string &systemRoot, const std::string &hostFile, const std::u16string &windowsPath) {
  // An empty host path means the Windows path maps to nothing under the root.
  std::string host = HostPathOf(systemRoot, windowsPath);
  if (host.empty()) return false;
  std::filesystem::path target(host);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  // Errors land in the error code, so a failed copy or directory creation returns false without
  // throwing; an existing file is overwritten.
  return std::filesystem::copy_file(hostFile, target, std::filesystem::copy_options::overwrite_existing, error);
}

}  // namespace machine
