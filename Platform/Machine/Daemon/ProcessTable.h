// Process records: spawning programs with their exact command lines, the
// programs and tests attached to the machine, and rundown at process death.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <machine/SessionMessages.h>
#include <machine/Tokens.h>

#include "FlightRecorder.h"
#include "HandleTable.h"
#include "ObjectManager.h"

namespace machine {

struct ProcessRecord {
  uint32_t processId = 0;
  uint32_t parentId = 0;
  bool attached = false;  // joined the machine itself rather than spawned by it
  bool running = true;
  int pidfd = -1;
  int channel = -1;
  std::u16string commandLine;
  std::u16string image;  // the program's Windows path; empty for an attached test
  std::optional<uint32_t> reportedExitCode;
  std::optional<uint32_t> terminateCode;
  uint32_t exitCode = 0;
  uint32_t bitness = 32;  // declared by the program file (machine/ProgramBitness.h)
  MachineUser user = MachineUser::Interactive;  // whose token the process carries
  uint32_t session = 0;
  HandleTable handles;
  Object *processObject = nullptr;    // referenced while running
  std::set<Object *> runningThreads;  // each referenced until the thread ends
};

struct ProcessIdentity {
  MachineUser user;
  uint32_t session;
};

// How a program starts besides its command line.
struct ChildStart {
  // Who the child runs as; none: its parent's user in its parent's session
  // (a child of no process: the interactive user in the user session).
  std::optional<ProcessIdentity> identity;
  const char *api = "CreateProcessW";  // for the launch log
  std::u16string desktop;              // the STARTUPINFOW's (launch log only)
  uint32_t creationFlags = 0;          // launch log only
  bool inheritHandles = false;
  // "NAME=value" entries each ending in 0, and a final 0; empty: the
  // daemon's own environment. Names of the machine's own (TAVRA_*) are
  // dropped, so that a program cannot point its child at another root.
  std::u16string environment;
  std::u16string directory;  // the child's current directory, "C:\..."; empty: "C:\"
  int show = -1;             // the show state the starter gave (launch log only); -1: none
};

class ProcessTable {
 public:
  ProcessTable(ObjectManager &objects, FlightRecorder &recorder, std::string systemRoot)
      : objects_(objects), recorder_(recorder), root_(std::move(systemRoot)), consoleSession_(kNoSession) {}

  struct SpawnResult {
    uint32_t error = 0;
    std::shared_ptr<ProcessRecord> record = nullptr;
    Object *mainThread = nullptr;
  };
  // Starts the program of the command line (or of the application name) with
  // its channel on fd 3. Handles marked inheritable are copied at their
  // values when the parent asks for it.
  SpawnResult Spawn(ProcessRecord *parent, const std::u16string &application, const std::u16string &commandLine,
                    const ChildStart &start);
  std::shared_ptr<ProcessRecord> Attach(uint32_t processId, int channel);
  // On a machine booted as 32-bit Windows a program declared 64-bit does
  // not start (ERROR_BAD_EXE_FORMAT, as Windows answers it).
  void SetWindows64Bit(bool windows64Bit) { windows64Bit_ = windows64Bit; }

  // Closes the dead process's handles, abandons its mutexes, ends its
  // threads and signals its process object.
  void Rundown(ProcessRecord *record, std::optional<int> waitStatus);
  // Services that keep per-process state drop it here, after the handles.
  void OnRundown(std::function<void(ProcessRecord *)> hook) { rundownHooks_.push_back(std::move(hook)); }

  ProcessRecord *Find(uint32_t processId);
  // The record as a connection holds it: alive while the connection is,
  // even after the table has forgotten it or a new process took its id.
  std::shared_ptr<ProcessRecord> Hold(uint32_t processId);
  ProcessRecord *FindByPidfd(int pidfd);
  ProcessRecord *FindByChannel(int channel);
  const std::map<uint32_t, std::shared_ptr<ProcessRecord>> &records() const { return records_; }

  // The session at the physical console (kNoSession: none), and the one
  // where programs a tool starts and attached tests run.
  uint32_t consoleSession() const { return consoleSession_; }
  void SetConsoleSession(uint32_t session) { consoleSession_ = session; }
  uint32_t UserSession() const;

  void KillAll();

 private:
  void LogLaunch(const std::string &line);
  // Ended processes stay listed (exit code, command line) up to a bound.
  void ForgetOldRecords();
  static constexpr size_t kEndedRecordsKept = 1024;

  ObjectManager &objects_;
  FlightRecorder &recorder_;
  std::string root_;
  bool windows64Bit_ = true;
  std::map<uint32_t, std::shared_ptr<ProcessRecord>> records_;
  std::deque<uint32_t> ended_;
  std::vector<std::function<void(ProcessRecord *)>> rundownHooks_;
  uint32_t consoleSession_;
};

// Windows reads a death by signal as an exception status.
uint32_t ExitCodeFromWaitStatus(int status);

// The program path that a command line names when no application name is
// given: the quoted first token, or an unquoted one without spaces. An
// unquoted line with spaces is ambiguous and is refused rather than searched.
std::optional<std::u16string> ProgramOfCommandLine(const std::u16string &commandLine);

}  // namespace machine
