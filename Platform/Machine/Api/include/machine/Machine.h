// The C++ face of a machine for tests and tools: boot and stop it, run
// programs in it, and read its processes, objects and flight recorder, all
// over the control protocol.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <machine/Channel.h>
#include <machine/EventLog.h>
#include <machine/TrustStore.h>
#include <machine/FaultPlanFile.h>
#include <machine/KernelMessages.h>
#include <machine/MachineConfig.h>
#include <machine/ServiceMessages.h>
#include <machine/SessionMessages.h>
#include <machine/Messages.h>
#include <machine/TavraControl.h>
#include <machine/Tokens.h>
#include <machine/WindowMessages.h>

namespace machine {

struct ProcessInfo {
  uint32_t processId;
  uint32_t parentId;
  bool running;
  uint32_t exitCode;
  uint32_t handles;
  std::u16string commandLine;
};

// A running process as the terminal server lists it.
struct SessionProcess {
  uint32_t sessionId;
  uint32_t processId;
  MachineUser user;
  std::u16string imageName;
};

struct ObjectInfo {
  uint32_t slot;
  ObjectType type;
  uint32_t references;
  uint32_t word;
  std::u16string name;
};

struct MachineCounts {
  uint32_t objects;
  uint32_t handles;
  uint32_t processes;
  uint32_t names;
  bool operator==(const MachineCounts &) const = default;
};

// What device I/O holds across the machine (see DeviceCountsReply).
struct DeviceIoCounts {
  uint32_t files;
  uint32_t requests;
  uint32_t eventReferences;
  uint32_t lockedRanges;
  uint32_t requestors;
  uint32_t interfaces;
  bool operator==(const DeviceIoCounts &) const = default;
};

// How a PnP request went: `error` is the request's own Win32 error (0: the
// PnP manager sent its IRPs), `status` the NTSTATUS of the IRP (or driver
// load) that failed, 0 when none did.
struct PnpResult {
  uint32_t error;
  int32_t status;
  bool Succeeded() const { return error == 0 && status >= 0; }
};

// The daemon's kernel: pool still allocated, verifier reports (one line per
// pool tag and per report in `text`), plugged Tavras, the driver, and how
// often the real-time kernel ran late since it started: 1 ms frames it
// caught up after a late wake, DPCs begun a frame or more after they were
// queued. Work due in such a frame may have missed the device.
struct KernelState {
  uint64_t poolBlocks;
  uint64_t poolBytes;
  uint32_t verifierReports;
  uint32_t tavras;
  bool driverLoaded;
  std::string text;
  uint64_t lateFrames;
  uint64_t lateDpcs;
};

struct KernelClock {
  int64_t interruptTime;  // 100 ns units
  int64_t performanceCounter;
  int64_t performanceFrequency;
  bool stepped;
};

struct MessageBoxPlan {
  struct Rule {
    std::u16string caption;  // empty: not compared
    std::u16string text;     // empty: not compared
    int32_t button;
  };
  MessageBoxMode mode = MessageBoxMode::Answer;
  std::chrono::milliseconds waitBound{30000};
  std::vector<Rule> rules;
};

struct MessageBoxRecord {
  uint32_t id;
  uint32_t processId;
  uint64_t owner;
  uint32_t flags;
  int32_t result;  // 0 while it waits
  std::u16string caption;  // cut at 127 units (the log has them whole)
  std::u16string text;     // cut at 255 units
};

// A service as the service control manager sees it; a stopped service's
// status names no process.
struct ServiceInfo {
  std::u16string name;
  ScStatus status;
  uint32_t startType;
  bool markedForDelete;
};

// A control's outcome: 0 or the Win32 error, and the status after it.
struct ServiceControlResult {
  uint32_t error;
  ScStatus status;
};

// Install without a running machine: the same copy into a system root.
bool InstallProgram(const std::string &systemRoot, const std::string &hostFile, const std::u16string &windowsPath);

// In a ThreadSanitizer build a daemon booted OwnedByCaller, and every
// program it starts, writes its race reports to <prefix>.<pid> instead of
// standard error; SanitizerReports gives the text of all of them (empty when
// none), each under its file's name, for the test that booted the machine.
std::string SanitizerLogPrefix(const std::string &systemRoot);
std::string SanitizerReports(const std::string &systemRoot);
// Whether this build sends them there (a ThreadSanitizer build).
bool SanitizerReportsInLogs();

// A picture of a window or of the desktop: 0x00RRGGBB, rows top-down.
struct Screenshot {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// A screenshot as a PNG file (8-bit RGB) and back: false, or nullopt, when
// the file cannot be written or is no PNG.
bool WriteScreenshotPng(const Screenshot &picture, const std::string &path);
std::optional<Screenshot> ReadScreenshotPng(const std::string &path);

class Machine {
 public:
  enum class Lifetime { OwnedByCaller, Detached };

  // Starts the daemon on the system root (made if missing) and connects.
  // An owned machine stops with this object and when the calling thread
  // ends (the parent-death signal follows the thread), so boot it from a
  // thread that outlives its use.
  static std::unique_ptr<Machine> Boot(const std::string &systemRoot, Lifetime lifetime, std::string *error);
  static std::unique_ptr<Machine> Connect(const std::string &systemRoot);
  ~Machine();

  // Stops the machine and returns once its daemon has ended (and with it
  // every write under the root), whether this process booted it or only
  // connected; a daemon that does not end in time is killed if it is ours.
  bool Stop();

  // Runs a program by its Windows command line, as the given user (the
  // interactive one by default); returns its process id, or nullopt with
  // the Win32 error in *error.
  std::optional<uint32_t> Run(const std::u16string &commandLine, uint32_t *error = nullptr,
                              MachineUser user = MachineUser::Default);
  // The exit code once the process has ended within the timeout.
  std::optional<uint32_t> WaitForExit(uint32_t processId, std::chrono::milliseconds timeout);
  bool Terminate(uint32_t processId, uint32_t exitCode);

  // Every process the daemon knows, running or ended, in pid order.
  std::vector<ProcessInfo> Processes();
  std::vector<ObjectInfo> Objects();
  std::optional<MachineCounts> Counts();
  std::optional<DeviceIoCounts> DeviceCounts();
  // The user-mode paths of the enabled device interfaces, of one category
  // (16 bytes of GUID) or of all.
  std::vector<std::u16string> DeviceInterfaces(const void *category = nullptr);
  std::string FlightRecorder();

  // The machine's USB ports (1..kMaxTavraPort): plugging a Tavra loads the
  // driver for the first device and starts it; these return once the PnP
  // manager has sent the IRPs of the event.
  PnpResult PlugTavra(uint32_t port, const TavraVariant &variant = {});
  PnpResult UnplugTavra(uint32_t port) { return RunPnp(port, PnpAction::Unplug); }
  PnpResult RunPnp(uint32_t port, PnpAction action);
  PnpResult Sleep() { return SetPower(true); }
  PnpResult Resume() { return SetPower(false); }
  std::optional<KernelState> Kernel();
  // Scripts the Tavra on a port (loopback, MIDI echo, completion lag, an
  // external clock signal, clock drift, clearing its control log or its
  // fault rules): 0 or a Win32 error.
  uint32_t ControlTavra(uint32_t port, TavraAction action, uint32_t value = 0, uint32_t value2 = 0);
  // MIDI IN packets the device sends once due, control pipe faults, and the
  // next capture packets: 0 or a Win32 error.
  uint32_t PlayTavraMidi(uint32_t port, std::span<const TavraMidiEvent> events);
  uint32_t AddTavraFaultRules(uint32_t port, std::span<const TavraFaultRule> rules);
  uint32_t InjectTavraPackets(uint32_t port, std::span<const TavraInjectedPacket> packets);
  // The kernel-streaming stand-in's property fault plan, replacing the one
  // before (none clears it): each rule with the bytes it answers when its
  // status is success (KernelMessages.h). 0 or a Win32 error.
  struct PropertyFault {
    PropertyFaultRule rule;
    std::vector<uint8_t> answer;
  };
  uint32_t PlanPropertyFaults(const std::vector<PropertyFault> &plan);
  // What the Tavra on a port has seen; nullopt when the port is empty or the
  // request was refused. The control requests; the MIDI OUT packets of a
  // cable; the samples one playback channel recorded; the isochronous
  // packets of capture (IN) or playback (OUT).
  std::optional<std::vector<TavraControlRecord>> TavraControlLog(uint32_t port);
  std::optional<std::vector<std::array<uint8_t, 4>>> TavraMidiReceived(uint32_t port, uint8_t cable);
  std::optional<std::vector<int32_t>> TavraPlayback(uint32_t port, uint32_t channel);
  std::optional<std::vector<TavraIsoPacket>> TavraIsoPackets(uint32_t port, bool playback);
  // Reads the kernel's clock after moving a stepped kernel by `units`.
  std::optional<KernelClock> StepKernel(int64_t units = 0);

  // Windows (Api/src/Windows.cpp). The top-level windows of every process,
  // top of the z-order first.
  std::vector<WindowEntry> Windows();
  // Message boxes: the plan that answers them (at once, by a rule that
  // matches the caption or the text, or the set's first button; or they
  // wait for AnswerMessageBox up to the bound; or they wait shown as
  // windows that a click on a button answers too), the latest boxes, and a
  // test's answer to a waiting one. 0 or a Win32 error.
  uint32_t SetMessageBoxPlan(const MessageBoxPlan &plan);
  std::vector<MessageBoxRecord> MessageBoxes();
  uint32_t AnswerMessageBox(uint32_t id, int32_t button);
  // Device input at screen points (mouse) or to the foreground window
  // (keys, text), into the driver of the process that owns the target
  // window; time is the event's stamp (a tick count; 0: now), on which
  // double clicks are decided. 0 or a Win32 error
  // (ERROR_INVALID_WINDOW_HANDLE: no window takes it).
  uint32_t MouseMove(int32_t x, int32_t y, uint32_t time = 0);
  uint32_t MouseButton(uint8_t button, bool down, int32_t x, int32_t y, uint32_t time = 0);  // VK_LBUTTON 1, VK_RBUTTON 2, VK_MBUTTON 4
  uint32_t MouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t time = 0);
  uint32_t Key(uint8_t virtualKey, bool down, uint32_t time = 0);
  uint32_t Text(const std::u16string &text);
  // Screenshots (Api/src/Screenshots.cpp), taken by the daemon from the
  // surfaces the programs handed it, without their help: a window (its
  // whole rectangle), or with hwnd 0 the desktop composed from the visible,
  // non-minimised windows in z-order over black. nullopt with the Win32
  // error in *error (ERROR_INVALID_WINDOW_HANDLE: no such window with a
  // picture).
  std::optional<Screenshot> TakeScreenshot(uint64_t hwnd, uint32_t *error = nullptr);
  // Services (MachineServices.cpp). Create makes an own-process LocalSystem
  // service with the image path (a command line: a path with spaces must be
  // quoted) and start type; Start starts it as StartServiceW does. Control
  // sends any control, device events (11) and session changes (14) with
  // their event type and data as the machine's own components send them,
  // and returns once the service's handler has answered. 0 or a Win32 error.
  uint32_t CreateService(const std::u16string &name, const std::u16string &imagePath, uint32_t startType);
  uint32_t StartService(const std::u16string &name);
  ServiceControlResult ControlService(const std::u16string &name, uint32_t control, uint32_t eventType = 0,
                                      const std::vector<uint8_t> &data = {});
  std::optional<ScStatus> QueryService(const std::u16string &name);
  std::vector<ServiceInfo> Services();
  // The event log's records, oldest first.
  std::vector<EventRecord> EventLog() const;

  // What a process of the machine wrote with OutputDebugString, in order
  // (<machine/DebugLog.h>); "" when nothing.
  std::string DebugOutput(uint32_t processId) const;

  // The trust store (<machine/TrustStore.h>): its entries, catalogs in name
  // order; AddTrust lists the digest of a file in the machine (a Windows
  // path) under its file name; InstallTrustCatalog copies a host catalog
  // file into Trust/ under its own name, refusing a bad line. "" or what
  // was refused.
  std::vector<TrustEntry> TrustEntries() const;
  std::string AddTrust(const std::u16string &windowsPath);
  std::string InstallTrustCatalog(const std::string &hostFile);

  // Sessions (Api/src/Sessions.cpp, <machine/SessionMessages.h>): the
  // console session (kNoSession: none); LogonSession makes a session the
  // console session and starts the logon process there as the system,
  // unless one runs there, after installing the machine's stand-in (a
  // program that only waits) as kLogonProgram when that is missing: the
  // logon process's id, or nullopt with the Win32 error in *error.
  // LeaveConsole leaves no session at the console. SendSessionChange sends
  // every running service that accepts it control 14 with the event type
  // and a WTSSESSION_NOTIFICATION for the session (a logon is
  // kSessionLogon), as the system does: how many services it was sent to.
  // Every running process with its session and user.
  uint32_t ConsoleSession();
  std::optional<uint32_t> LogonSession(uint32_t session, uint32_t *error = nullptr);
  uint32_t LeaveConsole();
  std::optional<uint32_t> SendSessionChange(uint32_t eventType, uint32_t session, uint32_t *error = nullptr);
  std::vector<SessionProcess> SessionProcesses();

  // Copies a program file to a Windows path under C:\ (programs are
  // installed by copying, never linked).
  bool Install(const std::string &hostFile, const std::u16string &windowsPath);
  // Replaces machine.json; programs started afterwards see the new one.
  bool Configure(const MachineConfig &config);
  // Replaces the machine's fault plan (<machine/FaultPlanFile.h>); programs
  // started afterwards follow the new one. An empty plan clears it.
  bool PlanFaults(const std::vector<CallFault> &plan);

  const std::string &root() const { return root_; }
  static std::string DefaultDaemonPath();

 private:
  Machine(std::string root, int fd, int daemonPid) : root_(std::move(root)), channel_(fd), daemonPid_(daemonPid) {}
  bool Call(const void *request, size_t bytes, std::vector<uint8_t> &reply);
  PnpResult CallPnp(const void *request, size_t bytes);
  PnpResult SetPower(bool sleep);
  uint32_t Inject(InputKind kind, int32_t x, int32_t y, uint32_t value, int32_t delta, uint32_t time,
                  const std::u16string &text = {});
  uint32_t SendTavra(const TavraCommand &command);
  // Every item of a read action, fetched a reply at a time.
  template <typename Item>
  std::optional<std::vector<Item>> ReadTavra(uint32_t port, TavraAction action, uint32_t value);

  std::string root_;
  Channel channel_;
  int daemonPid_;  // -1 unless owned
};

}  // namespace machine
