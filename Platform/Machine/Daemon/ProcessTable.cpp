/*
 * Starts programs as host processes and keeps one record per process, spawned or attached, keyed
 * by pid. Spawn builds the child's environment before forking, gives it one end of a socket pair
 * on fd 3, and uses a close-on-exec pipe to learn whether exec failed. Rundown runs once per
 * death: it chooses the exit code, signals and releases the threads and the process object,
 * releases every handle, and calls the registered hooks. Ended pids queue in ended_, so
 * ForgetOldRecords can drop the oldest ended records past a bound. Launches go both to the flight
 * recorder and to a launches.log file under the root.
 */
#include "ProcessTable.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/DrivePath.h>
#include <machine/Text.h>
#include <winerror.h>

#include "machine/ProgramBitness.h"

extern char **environ;

namespace machine {

namespace {

// The child finds its channel at this descriptor, and TAVRA_CHANNEL_FD tells it the number.
constexpr int kChannelFd = 3;

struct SignalStatus {
  int signal;
  uint32_t code;
};
// Access violation, illegal instruction, integer divide by zero, abort, and
// Ctrl+C; any other signal reads as a forced termination.
constexpr SignalStatus kSignalStatuses[] = {
    {SIGSEGV, 0xC0000005u}, {SIGBUS, 0xC0000005u}, {SIGILL, 0xC000001Du},
    {SIGFPE, 0xC0000094u},  {SIGABRT, 3u},         {SIGINT, 0xC000013Au},
};
// Used for a stop, or for a death by a signal the table does not list, SIGKILL included.
constexpr uint32_t kKilledStatus = 0xC000013Au;

constexpr char kSanitizerOptions[] = "TSAN_OPTIONS";

bool IsMachineVariable(const std::string &entry) {
  // Entries shorter than six characters simply fail the prefix test. The sanitizer entry is
  // matched by its "NAME=" prefix.
  return entry.compare(0, 6, "TAVRA_") == 0 || entry.rfind(std::string(kSanitizerOptions) + "=", 0) == 0;
}

// The environment a spawned program starts with: the block its parent gave
// (else the daemon's own), the machine's variables replaced by the number of
// its channel descriptor, its system root, its current directory and its
// account (kAccountVariable). The daemon's sanitizer options go to every
// program, whoever started it: a test's own process has none that name the
// machine's report log.
std::vector<std::string> ChildEnvironment(const std::string &systemRoot, const ChildStart &start, MachineUser user) {
  std::vector<std::string> env;
  if (start.environment.empty()) {
    for (char **entry = environ; *entry; ++entry) env.emplace_back(*entry);
  } else {
    // Parsing stops at the first empty entry, or at text with no terminating 0. "A=1\0B=2\0\0"
    // gives two entries, and a last entry without its 0 is dropped.
    for (size_t at = 0, end; (end = start.environment.find(u'\0', at)) != std::u16string::npos && end > at;
         at = end + 1)
      env.push_back(ToUtf8(std::u16string_view(start.environment).substr(at, end - at)));
  }
  // The caller's machine variables are erased before the daemon's are added, so a given block
  // cannot override them.
  std::erase_if(env, IsMachineVariable);
  env.push_back("TAVRA_CHANNEL_FD=" + std::to_string(kChannelFd));
  if (!start.directory.empty()) env.push_back("TAVRA_CURRENT_DIRECTORY=" + ToUtf8(start.directory));
  // Where the program's "C:\\" lives; the platform library resolves paths with it.
  env.push_back("TAVRA_SYSTEM_ROOT=" + systemRoot);
  // The account name comes from the identity's user token.
  env.push_back(std::string(kAccountVariable) + "=" + TokenOf(user).name);
  // The machine's real-time switch and CPU (<realtime/RealTime.h>) hold for
  // all of its programs, as they do for its kernel.
  for (const char *name : {"TAVRA_REALTIME", "TAVRA_REALTIME_CPU"})
    if (const char *value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  if (const char *options = std::getenv(kSanitizerOptions))
    env.push_back(std::string(kSanitizerOptions) + "=" + options);
  return env;
}

}  // namespace

uint32_t ExitCodeFromWaitStatus(int status) {
  // Only the low 8 bits of an exit survive, so exit(300) reads as 44.
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    for (const SignalStatus &entry : kSignalStatuses)
      if (entry.signal == WTERMSIG(status)) return entry.code;
  return kKilledStatus;
}

std::optional<std::u16string> ProgramOfCommandLine(const std::u16string &commandLine) {
  // For "\"C:\\a b\\x.exe\" -v" this gives C:\a b\x.exe. A quote that never closes gives nothing.
  if (!commandLine.empty() && commandLine[0] == u'"') {
    size_t close = commandLine.find(u'"', 1);
    if (close == std::u16string::npos) return std::nullopt;
    return commandLine.substr(1, close - 1);
  }
  // "x.exe" is taken as it is, but "x.exe -v" and the empty line are refused, since arguments need
  // a quoted program.
  if (commandLine.empty() || commandLine.find_first_of(u" \t") != std::u16string::npos) return std::nullopt;
  return commandLine;
}

void ProcessTable::LogLaunch(const std::string &line) {
  recorder_.Record(Ring::Launches, line);
  // The log file is opened and appended to for each line.
  std::ofstream(root_ + "/Logs/launches.log", std::ios::app) << line << '\n';
}

ProcessTable::SpawnResult ProcessTable::Spawn(ProcessRecord *parent, const std::u16string &application,
                                              const std::u16string &commandLine, const ChildStart &start) {
  // A given application name is used as is; only without one is the command line parsed.
  std::optional<std::u16string> program = application.empty() ? ProgramOfCommandLine(commandLine) : application;
  if (!program) {
    LogLaunch("refused (unquoted program path with spaces, not searched): " + ToUtf8(commandLine));
    return {ERROR_INVALID_PARAMETER};
  }
  std::string path = HostPathOf(root_, *program);
  // An empty host path means the Windows path did not map under the root. Both that case and a
  // non-executable file answer ERROR_FILE_NOT_FOUND.
  if (path.empty() || access(path.c_str(), X_OK) != 0) {
    LogLaunch("not found: " + ToUtf8(*program));
    return {ERROR_FILE_NOT_FOUND};
  }
  if (!windows64Bit_ && DeclaredBitness(path) == 64) {
    LogLaunch("cannot start " + ToUtf8(*program) + ": a 64-bit program on 32-bit Windows");
    return {ERROR_BAD_EXE_FORMAT};
  }

  int sockets[2];
  // Both ends are close-on-exec so no other child inherits them. dup2 onto fd 3 gives the child a
  // copy without that flag.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return {ERROR_NOT_ENOUGH_MEMORY};
  int execReport[2];
  // The write end closes on a successful exec, so the parent's read sees end-of-file. A failed
  // exec writes its errno there instead.
  if (pipe2(execReport, O_CLOEXEC) != 0) {
    close(sockets[0]);
    close(sockets[1]);
    return {ERROR_NOT_ENOUGH_MEMORY};
  }
  // An explicit identity wins, then the parent's, then the interactive user in the user session.
  const ProcessIdentity identity = start.identity ? *start.identity
                                  : parent        ? ProcessIdentity{parent->user, parent->session}
                                                  : ProcessIdentity{MachineUser::Interactive, UserSession()};
  // Environment and argv are built before fork, because the child may only make async-signal-safe
  // calls.
  std::vector<std::string> env = ChildEnvironment(root_, start, identity.user);
  std::vector<char *> envp;
  for (std::string &entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The program gets only its path as argv; the command line reaches it in the Hello reply.
  char *argv[] = {path.data(), nullptr};

  pid_t daemonPid = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the daemon died before prctl took effect, the child would have been reparented. The pid
    // check catches that gap.
    if (getppid() != daemonPid) _exit(127);
    dup2(sockets[1], kChannelFd);
    execve(path.c_str(), argv, envp.data());
    int error = errno;
    ssize_t ignored = write(execReport[1], &error, sizeof(error));
    (void)ignored;
    _exit(127);
  }
  close(sockets[1]);
  // The parent's copy of the pipe's write end must close first, or the read below would never see
  // end-of-file after a successful exec.
  close(execReport[1]);
  fcntl(sockets[0], F_SETFL, O_NONBLOCK);
  int execError = 0;
  // This blocks until the child execs (0 bytes) or reports its errno. A failed fork skips the
  // read, and errno is logged instead.
  bool execFailed = pid > 0 && read(execReport[0], &execError, sizeof(execError)) == sizeof(execError);
  close(execReport[0]);
  if (pid < 0 || execFailed) {
    close(sockets[0]);
    // A child that failed to exec is reaped here.
    if (pid > 0) waitpid(pid, nullptr, 0);
    LogLaunch("cannot start " + path + ": " + std::strerror(execFailed ? execError : errno));
    return {ERROR_BAD_FORMAT};
  }

  ForgetOldRecords();
  auto record = std::make_shared<ProcessRecord>();
  record->processId = static_cast<uint32_t>(pid);
  record->parentId = parent ? parent->processId : 0;
  // This may be -1, which Rundown checks before closing.
  record->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  record->channel = sockets[0];
  record->commandLine = commandLine;
  record->image = *program;
  record->bitness = DeclaredBitness(path);
  // Inheritable handles keep their values in the child, and each object gains one reference per
  // copy.
  if (parent && start.inheritHandles)
    for (const auto &[handle, entry] : parent->handles.entries())
      if (entry.inherit) {
        objects_.AddReference(entry.object);
        record->handles.InsertAt(handle, entry);
      }
  record->processObject = objects_.Create(ObjectType::Process, 0, 0, u"").object;
  record->processObject->processId = record->processId;
  Object *mainThread = objects_.Create(ObjectType::Thread, 0, 0, u"").object;
  mainThread->processId = record->processId;
  // The main thread stays referenced until Rundown releases it.
  record->runningThreads.insert(mainThread);
  record->user = TokenOf(identity.user).user;
  record->session = identity.session;
  // A reused pid replaces the old record here; a connection holding the old shared pointer keeps
  // it alive.
  records_[record->processId] = record;
  std::string show = start.show < 0 ? "" : ", show " + std::to_string(start.show);
  LogLaunch("start " + std::to_string(pid) + " (parent " + std::to_string(record->parentId) + show + "): " +
            ToUtf8(commandLine));
  char flags[16];
  std::snprintf(flags, sizeof(flags), "0x%08X", start.creationFlags);
  LogLaunch("  " + std::to_string(pid) + " by " + start.api + ": session " + std::to_string(record->session) +
            ", account " + TokenOf(record->user).account + ", desktop \"" + ToUtf8(start.desktop) + "\", flags " +
            flags + ", application " + ToUtf8(*program));
  return {0, record, mainThread};
}

uint32_t ProcessTable::UserSession() const {
  // With no console session, user programs run in kUserSessionWithoutConsole.
  return consoleSession_ == kNoSession ? kUserSessionWithoutConsole : consoleSession_;
}

std::shared_ptr<ProcessRecord> ProcessTable::Attach(uint32_t processId, int channel) {
  auto record = std::make_shared<ProcessRecord>();
  // An attached record has no pidfd and no image, and its bitness is read from the running
  // process's executable.
  record->session = UserSession();
  record->processId = processId;
  record->attached = true;
  record->channel = channel;
  record->bitness = DeclaredBitness("/proc/" + std::to_string(processId) + "/exe");
  record->processObject = objects_.Create(ObjectType::Process, 0, 0, u"").object;
  record->processObject->processId = processId;
  records_[processId] = record;
  recorder_.Record(Ring::Processes, "attach " + std::to_string(processId));
  return record;
}

void ProcessTable::Rundown(ProcessRecord *record, std::optional<int> waitStatus) {
  // A second call for the same record does nothing.
  if (!record->running) return;
  record->running = false;
  // The first terminate code beats a reported code, and that beats the wait status. With neither
  // and no status the exit code is 0.
  if (record->terminateCode)
    record->exitCode = *record->terminateCode;
  else if (record->reportedExitCode)
    record->exitCode = *record->reportedExitCode;
  else
    record->exitCode = waitStatus ? ExitCodeFromWaitStatus(*waitStatus) : 0;

  Arena &arena = objects_.arena();
  arena.RepairWaits(record->processId);
  objects_.AbandonOrphanedMutexes();
  for (Object *thread : record->runningThreads) {
    // The exit code is stored in each slot before the slot is signalled, so a released waiter
    // reads the final value.
    arena.Slot(thread->slot)->value.store(record->exitCode);
    arena.Signal(thread->slot, kSignalled);
    objects_.Release(thread);
  }
  record->runningThreads.clear();
  // The count is taken before removal, for the rundown log line.
  size_t handleCount = record->handles.size();
  while (!record->handles.entries().empty())
    objects_.Release(record->handles.Remove(record->handles.entries().begin()->first));
  // Hooks run after the handles are closed and before the process object is signalled.
  for (auto &hook : rundownHooks_) hook(record);
  arena.Slot(record->processObject->slot)->value.store(record->exitCode);
  arena.Signal(record->processObject->slot, kSignalled);
  objects_.Release(record->processObject);
  record->processObject = nullptr;
  if (record->pidfd >= 0) close(record->pidfd);
  record->pidfd = -1;
  ended_.push_back(record->processId);
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08X", record->exitCode);
  recorder_.Record(Ring::Processes, "rundown " + std::to_string(record->processId) + " exit " + code + ", " +
                                        std::to_string(handleCount) + " handles closed");
}

// A connection that still names a forgotten record holds it itself.
void ProcessTable::ForgetOldRecords() {
  // With 1025 queued ids the oldest is popped. Its record is erased only if the pid is not running
  // again under a newer record.
  while (ended_.size() > kEndedRecordsKept) {
    auto found = records_.find(ended_.front());
    ended_.pop_front();
    if (found != records_.end() && !found->second->running) records_.erase(found);
  }
}

ProcessRecord *ProcessTable::Find(uint32_t processId) {
  auto found = records_.find(processId);
  return found == records_.end() ? nullptr : found->second.get();
}

std::shared_ptr<ProcessRecord> ProcessTable::Hold(uint32_t processId) {
  auto found = records_.find(processId);
  return found == records_.end() ? nullptr : found->second;
}

ProcessRecord *ProcessTable::FindByPidfd(int pidfd) {
  // These lookups are linear scans over all records.
  for (auto &[pid, record] : records_)
    if (record->pidfd == pidfd) return record.get();
  return nullptr;
}

ProcessRecord *ProcessTable::FindByChannel(int channel) {
  for (auto &[pid, record] : records_)
    if (record->channel == channel) return record.get();
  return nullptr;
}

void ProcessTable::KillAll() {
  for (auto &[pid, record] : records_)
    if (record->running && !record->attached) kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace machine
