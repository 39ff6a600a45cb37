// The service control manager: the service database in the registry
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>), each service's process
// and reported status, and the controls that travel from a controlling
// program (or a tool) to the service's dispatcher and back. Runs on the
// loop's thread like the registry it writes through, so its writes are
// journalled and fire change watches as a program's do.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include <machine/ServiceMessages.h>
#include <machine/SessionMessages.h>
#include <machine/Text.h>
#include <winerror.h>

#include "AccessRights.h"
#include "Daemon.h"
#include "Registry.h"
#include "RegistryPath.h"

namespace machine {

namespace {

// SERVICE_* states, types, start types and controls, SERVICE_ACCEPT_* flags.
constexpr uint32_t kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4, kLastState = 7;
constexpr uint32_t kOwnProcess = 0x10, kShareProcess = 0x20, kInteractiveProcess = 0x100;
constexpr uint32_t kAutoStart = 2, kDisabled = 4;
constexpr uint32_t kControlStop = 1, kControlPause = 2, kControlContinue = 3, kControlInterrogate = 4,
                   kControlParamChange = 6, kControlNetBindDisable = 10, kControlDeviceEvent = 11,
                   kControlSessionChange = 14, kFirstUserControl = 128, kLastUserControl = 255;
constexpr uint32_t kAcceptStop = 0x1, kAcceptPauseContinue = 0x2, kAcceptParamChange = 0x8,
                   kAcceptNetBindChange = 0x10, kAcceptSessionChange = 0x80;
// Access rights: SC_MANAGER_CREATE_SERVICE, SERVICE_*, DELETE.
constexpr uint32_t kManagerCreateService = 0x2;
constexpr uint32_t kChangeConfig = 0x2, kQueryStatus = 0x4, kStart = 0x10, kStop = 0x20,
                   kPauseContinue = 0x40, kInterrogate = 0x80, kUserDefinedControl = 0x100, kDelete = 0x10000;
constexpr uint32_t kRegSz = 1, kRegExpandSz = 2, kRegDword = 4;
constexpr char16_t kLocalSystem[] = u"LocalSystem";

struct Waiter {
  int fd;
  uint16_t op;
  uint32_t sequence;
};

struct PendingControl {
  uint32_t code;
  uint32_t eventType;
  std::vector<uint8_t> data;
  std::optional<Waiter> requester;  // none for a control nobody waits for
};

// What the manager knows of a service beyond its registry entry.
struct Runtime {
  ScStatus status{kOwnProcess, kStopped, 0, 0, 0, 0, 0, 0};
  // Set by ConnectDispatcher, cleared when Pump sends the end event or the process ends; while
  // set, Start refuses the service even if it has reported STOPPED.
  bool connected = false;            // its dispatcher has connected
  bool ended = false;                // reported STOPPED while connected
  std::optional<Waiter> dispatcher;  // the dispatcher's wait for a control
  // Controls accepted by Control, FromSystem or SessionChange but not yet handed out; Pump hands
  // them to the dispatcher one at a time, oldest first.
  std::deque<PendingControl> queue;
  std::optional<PendingControl> inFlight;  // handed to the dispatcher, not answered yet
  // Open service handles naming this service across every process; DeleteIfDone removes a marked
  // service only once this reaches zero.
  uint32_t handles = 0;
  // Set by DeleteService; the registry key stays, refusing starts and re-creation, until
  // DeleteIfDone finds the service stopped, disconnected and without handles.
  bool markedForDelete = false;
};

// One entry in a process's handle table: the manager handle (manager true, service empty) or a
// handle on one service, with the rights granted when it was opened.
struct ScHandle {
  bool manager;
  std::u16string service;  // folded name
  uint32_t access;
};

// Encodes text as registry string data with a terminating zero unit: "ab" gives 6 bytes, the last
// two zero.
std::vector<uint8_t> TextData(std::u16string_view text) {
  std::vector<uint8_t> data((text.size() + 1) * 2, 0);
  std::memcpy(data.data(), text.data(), text.size() * 2);
  return data;
}

// Four bytes in host order, the form Dword reads back.
std::vector<uint8_t> DwordData(uint32_t value) {
  std::vector<uint8_t> data(4);
  std::memcpy(data.data(), &value, 4);
  return data;
}

// Requests arrive through handlers that registration binds to Op values; deferred replies are
// later sent with daemon_.Send using a saved Waiter. runtimes_ is keyed by folded name; handles_
// by owning process id.
class ServiceManager {
 public:
  ServiceManager(Daemon &daemon, std::shared_ptr<Registry> registry)
      : daemon_(daemon), registry_(std::move(registry)) {}

  // The requests.
  void OpenManager(const Request &request, Reply &reply);
  void CreateService(const Request &request, Reply &reply);
  void OpenService(const Request &request, Reply &reply);
  void CloseHandle(const Request &request, Reply &reply);
  void DeleteService(const Request &request, Reply &reply);
  void SetDescription(const Request &request, Reply &reply);
  void StartService(const Request &request, Reply &reply);
  void ControlService(const Request &request, Reply &reply);
  void QueryStatus(const Request &request, Reply &reply);
  void ConnectDispatcher(const Request &request, Reply &reply);
  void NextControl(const Request &request, Reply &reply);
  void SetStatus(const Request &request, Reply &reply);
  void ToolCreate(const Request &request, Reply &reply);
  void ToolStart(const Request &request, Reply &reply);
  void ToolControl(const Request &request, Reply &reply);
  void ToolQuery(const Request &request, Reply &reply);
  void ToolList(const Request &request, Reply &reply);
  void SessionChange(const Request &request, Reply &reply);

  // Called once when the daemon starts; launches every auto-start service.
  void StartAtBoot();
  // A control from the system, queued like one from a program but with
  // nobody waiting for its answer; the service's state and accepted
  // controls do not matter (a device event reaches a starting service too).
  void FromSystem(uint32_t processId, PendingControl control);
  // Called at each process's rundown, for service processes and for handle owners alike.
  void ProcessEnded(ProcessRecord *process);
  // Called when a channel closes, so no deferred answer is later sent on that fd.
  void Dropped(int fd);

 private:
  // The database.
  static std::vector<std::u16string> ServicesPath() {
    // Every service entry is a direct child of this key.
    return {kMachineRoot, u"SYSTEM", u"CurrentControlSet", u"Services"};
  }
  static std::vector<std::u16string> PathOf(const std::u16string &name) {
    auto path = ServicesPath();
    path.push_back(name);
    return path;
  }
  // Null when the service has no key.
  std::shared_ptr<RegistryNode> Entry(const std::u16string &name) const { return registry_->tree().Find(PathOf(name)); }
  static uint32_t Dword(RegistryNode &node, const char16_t *name, uint32_t fallback);
  static std::u16string Text(RegistryNode &node, const char16_t *name);
  // Returns the registry's error code, 0 on success.
  uint32_t SetValue(const std::u16string &name, const char16_t *value, uint32_t type, std::vector<uint8_t> data);
  uint32_t Create(const ScCreateServiceRequest &body, const std::u16string &name, const std::u16string &display,
                  const std::u16string &image, const std::u16string &account);
  void RemoveEntry(const std::vector<std::u16string> &path);

  // Services' lives.
  Runtime &RuntimeOf(const std::u16string &folded);
  Runtime *RuntimeOfProcess(uint32_t processId);
  uint32_t Start(const std::u16string &name);
  uint32_t Control(const std::u16string &name, PendingControl control, bool fromTool);
  void Pump(Runtime &runtime);
  void Answer(Runtime &runtime, PendingControl &control, uint32_t error);
  void Stopped(Runtime &runtime, uint32_t answerError);
  void DeleteIfDone(const std::u16string &folded);
  // The installed spelling of a service's name, empty when it is gone.
  std::u16string NameOf(const std::u16string &folded) const;

  // Looks only in the calling process's table; on failure it has already failed the reply and
  // returns null, so callers just return.
  ScHandle *HandleOf(const Request &request, uint64_t handle, uint32_t rights, Reply &reply);
  // A service handle of the caller (not the manager's) with the rights.
  ScHandle *ServiceHandleOf(const Request &request, uint64_t handle, uint32_t rights, Reply &reply);
  // Values only increase, starting at 0x200000 in steps of 4, so a closed handle's value is never
  // handed out again.
  uint64_t AddHandle(uint32_t processId, ScHandle handle);

  // Everything needed to answer this request later: the channel, and the op and sequence the reply
  // must carry to match it.
  static Waiter WaiterOf(const Request &request) {
    const auto &header = request.As<MessageHeader>();
    return {request.from.fd, header.op, header.sequence};
  }
  // A stopped service's process id is reported as 0, though the runtime may still hold it.
  void AnswerStatus(Reply &reply, Op op, const Runtime &runtime);
  void Record(const std::u16string &name, const std::string &what) {
    daemon_.recorder().Record(Ring::Processes, "service " + ToUtf8(name) + " " + what);
  }

  Daemon &daemon_;
  std::shared_ptr<Registry> registry_;
  // Filled on demand by RuntimeOf, so looking up any folded name adds a default stopped runtime.
  std::map<std::u16string, Runtime> runtimes_;                  // by folded name
  // A process's whole table is dropped when that process ends.
  std::map<uint32_t, std::map<uint64_t, ScHandle>> handles_;  // by process id
  uint64_t nextHandle_ = 0x200000;
};

// Missing data, or data not exactly 4 bytes long, yields the fallback.
uint32_t ServiceManager::Dword(RegistryNode &node, const char16_t *name, uint32_t fallback) {
  const RegistryValue *value = node.FindValue(name);
  if (!value || value->data.size() != 4) return fallback;
  uint32_t result;
  std::memcpy(&result, value->data.data(), 4);
  return result;
}

// Data is read as whole UTF-16 units and cut at the first zero unit; 7 bytes give 3 units, the odd
// byte ignored.
std::u16string ServiceManager::Text(RegistryNode &node, const char16_t *name) {
  const RegistryValue *value = node.FindValue(name);
  if (!value) return {};
  std::u16string text(value->data.size() / 2, u'\0');
  std::memcpy(text.data(), value->data.data(), text.size() * 2);
  return text.substr(0, text.find(u'\0'));
}

uint32_t ServiceManager::SetValue(const std::u16string &name, const char16_t *value, uint32_t type,
                                  std::vector<uint8_t> data) {
  return registry_->Change({RegistryChange::Kind::SetValue, PathOf(name), value, type, std::move(data),
                            RegistryTimeNow()});
}

// Validates, then writes the key and six values; returns 0 or the first error.
uint32_t ServiceManager::Create(const ScCreateServiceRequest &body, const std::u16string &name,
                                const std::u16string &display, const std::u16string &image,
                                const std::u16string &account) {
  // A slash or backslash would put the key deeper than the Services key, so such names, and the
  // empty name, are refused.
  if (name.empty() || name.find_first_of(u"\\/") != std::u16string::npos) return ERROR_INVALID_NAME;
  // The interactive flag is stripped before the check: 0x110 leaves 0x10 and passes, 0x30 is
  // neither and is refused.
  const uint32_t process = body.type & ~kInteractiveProcess;
  if ((process != kOwnProcess && process != kShareProcess) || body.start < kAutoStart || body.start > kDisabled ||
      body.errorControl > 3 || image.empty())
    return ERROR_INVALID_PARAMETER;
  // An existing key is reported before the display name is checked; a key kept for a
  // marked-for-delete service gives its own error.
  if (Entry(name)) return RuntimeOf(FoldName(name)).markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
  const std::u16string shown = display.empty() ? name : display;
  // The shown name must differ, after folding, from every service's display name and key name, so
  // a display name equal to another service's name is a duplicate too.
  if (auto services = registry_->tree().Find(ServicesPath()))
    for (const auto &[folded, node] : services->children)
      if (FoldName(Text(*node, u"DisplayName")) == FoldName(shown) || folded == FoldName(shown))
        return ERROR_DUPLICATE_SERVICE_NAME;
  // Key first, then each value in order; once a step fails the rest are skipped and its error is
  // returned, with the steps already taken left in the registry.
  uint32_t error = registry_->Change({RegistryChange::Kind::CreateKey, PathOf(name), {}, 0, {}, RegistryTimeNow()});
  for (auto [value, type, data] :
       {std::tuple{u"Type", kRegDword, DwordData(body.type)}, {u"Start", kRegDword, DwordData(body.start)},
        {u"ErrorControl", kRegDword, DwordData(body.errorControl)}, {u"ImagePath", kRegExpandSz, TextData(image)},
        {u"DisplayName", kRegSz, TextData(shown)},
        {u"ObjectName", kRegSz, TextData(account.empty() ? std::u16string(kLocalSystem) : account)}})
    if (error == 0) error = SetValue(name, value, type, std::move(data));
  if (error == 0) Record(name, "created");
  return error;
}

// Depth-first: children are removed before their parent; their names are copied out first because
// each removal changes the children map being walked.
void ServiceManager::RemoveEntry(const std::vector<std::u16string> &path) {
  if (auto node = registry_->tree().Find(path)) {
    std::vector<std::u16string> children;
    for (const auto &[folded, child] : node->children) children.push_back(child->name);
    for (const std::u16string &child : children) {
      auto below = path;
      below.push_back(child);
      RemoveEntry(below);
    }
  }
  registry_->Change({RegistryChange::Kind::DeleteKey, path, {}, 0, {}, RegistryTimeNow()});
}

// Creates a default stopped runtime when none exists yet.
Runtime &ServiceManager::RuntimeOf(const std::u16string &folded) { return runtimes_[folded]; }

// A stopped runtime keeps its last process id until the process ends, so one that is not stopped
// is preferred; a stopped one still connected is found second, as when a service has reported
// STOPPED but its dispatcher has not yet been told to end.
Runtime *ServiceManager::RuntimeOfProcess(uint32_t processId) {
  for (auto &[folded, runtime] : runtimes_)
    if (runtime.status.processId == processId && runtime.status.state != kStopped) return &runtime;
  for (auto &[folded, runtime] : runtimes_)
    if (runtime.status.processId == processId && runtime.connected) return &runtime;
  return nullptr;
}

uint32_t ServiceManager::Start(const std::u16string &name) {
  auto entry = Entry(name);
  if (!entry) return ERROR_SERVICE_DOES_NOT_EXIST;
  Runtime &runtime = RuntimeOf(FoldName(name));
  if (runtime.markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (Dword(*entry, u"Start", kDisabled) == kDisabled) return ERROR_SERVICE_DISABLED;
  // Checking connected too means a service whose dispatcher has not yet returned cannot be started
  // a second time.
  if (runtime.status.state != kStopped || runtime.connected) return ERROR_SERVICE_ALREADY_RUNNING;
  // Started as every program is, so that the launch log has it and an
  // unquoted image path with spaces is refused rather than searched.
  // Services run in session 0 as the system.
  ChildStart start;
  start.identity = ProcessIdentity{MachineUser::System, 0};
  auto spawned = daemon_.processes().Spawn(nullptr, u"", Text(*entry, u"ImagePath"), start);
  if (!spawned.record) {
    Record(entry->name, "not started, error " + std::to_string(spawned.error));
    return spawned.error;
  }
  daemon_.Watch(spawned.record);
  // Type comes from the entry; controlsAccepted starts at 0, so no control needing an accept bit
  // passes until the service reports through SetStatus.
  runtime.status = {Dword(*entry, u"Type", kOwnProcess), kStartPending, 0, 0, 0, 0, 0, spawned.record->processId};
  // Clears the previous run's end so Pump hands out controls again.
  runtime.ended = false;
  Record(entry->name, "started as " + std::to_string(spawned.record->processId));
  return 0;
}

// Which controls a service can be sent, and when: a control that needs a
// running service while it is stopped or pending, or that it does not
// accept, is refused before the service sees it.
uint32_t ServiceManager::Control(const std::u16string &name, PendingControl control, bool fromTool) {
  if (!Entry(name)) return ERROR_SERVICE_DOES_NOT_EXIST;
  Runtime &runtime = RuntimeOf(FoldName(name));
  // Checks go in this order: known code, not stopped, not pending, dispatcher connected and not
  // ended, accept bit.
  const uint32_t code = control.code, state = runtime.status.state, accepted = runtime.status.controlsAccepted;
  const bool user = code >= kFirstUserControl && code <= kLastUserControl;
  const bool fromPrograms = code == kControlStop || code == kControlPause || code == kControlContinue ||
                            code == kControlInterrogate || (code >= kControlParamChange && code <= kControlNetBindDisable);
  // A device event (11) from ControlService fails here with invalid parameter; from the tool it
  // goes on to the state checks.
  if (!user && !fromPrograms && !(fromTool && (code == kControlDeviceEvent || code == kControlSessionChange)))
    return ERROR_INVALID_PARAMETER;
  if (state == kStopped) return ERROR_SERVICE_NOT_ACTIVE;
  if (state == kStartPending || state == kStopPending) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (!runtime.connected || runtime.ended) return ERROR_SERVICE_NOT_ACTIVE;
  uint32_t needs = 0;
  if (code == kControlStop) needs = kAcceptStop;
  if (code == kControlPause || code == kControlContinue) needs = kAcceptPauseContinue;
  if (code == kControlParamChange) needs = kAcceptParamChange;
  // 6 needs the param-change bit and 7 through 10 the net-bind bit; stop, pause and continue need
  // theirs, while interrogate and user codes 128 to 255 need none and pass whatever the service
  // accepts.
  if (code > kControlParamChange && code <= kControlNetBindDisable) needs = kAcceptNetBindChange;
  if (code == kControlSessionChange) needs = kAcceptSessionChange;
  if ((accepted & needs) != needs) return ERROR_INVALID_SERVICE_CONTROL;
  // Queued even while the dispatcher is busy; Pump sends it only if the dispatcher waits and
  // nothing is in flight.
  runtime.queue.push_back(std::move(control));
  Pump(runtime);
  return 0;
}

void ServiceManager::FromSystem(uint32_t processId, PendingControl control) {
  Runtime *runtime = RuntimeOfProcess(processId);
  // Dropped silently when the process has no connected service that has not ended.
  if (!runtime || !runtime->connected || runtime->ended) return;
  runtime->queue.push_back(std::move(control));
  Pump(*runtime);
}

// At most one control is with the dispatcher at a time, and only a waiting dispatcher is answered;
// once ended, the end event goes out instead of any control.
void ServiceManager::Pump(Runtime &runtime) {
  if (!runtime.dispatcher || runtime.inFlight) return;
  Reply reply;
  if (runtime.ended) {
    // The dispatcher returns: the service is done with the manager.
    reply.Start<ScNextControlReply>(Op::ScNextControl).event = static_cast<uint32_t>(ScEvent::End);
    // Disconnecting here lets DeleteIfDone remove a marked service and lets Start launch it again.
    runtime.connected = false;
  } else if (!runtime.queue.empty()) {
    runtime.inFlight = std::move(runtime.queue.front());
    runtime.queue.pop_front();
    auto &out = reply.Start<ScNextControlReply>(Op::ScNextControl);
    out.event = static_cast<uint32_t>(ScEvent::Control);
    out.control = runtime.inFlight->code;
    out.eventType = runtime.inFlight->eventType;
    out.dataBytes = static_cast<uint32_t>(runtime.inFlight->data.size());
    // The control's data follows the fixed reply; dataBytes says how much.
    reply.Append(runtime.inFlight->data.data(), runtime.inFlight->data.size());
  } else {
    return;
  }
  // The wait is copied and cleared before sending, so it is used exactly once.
  Waiter to = *runtime.dispatcher;
  runtime.dispatcher.reset();
  daemon_.Send(to.fd, to.op, to.sequence, reply);
}

void ServiceManager::AnswerStatus(Reply &reply, Op op, const Runtime &runtime) {
  auto &out = reply.Start<ScStatusReply>(op);
  out.status = runtime.status;
  if (runtime.status.state == kStopped) out.status.processId = 0;
}

// Does nothing for controls nobody waits for; otherwise replies with the current status and the
// error, then clears requester so it is answered only once.
void ServiceManager::Answer(Runtime &runtime, PendingControl &control, uint32_t error) {
  if (!control.requester) return;
  Reply reply;
  AnswerStatus(reply, static_cast<Op>(control.requester->op), runtime);
  if (error) reply.Fail(error);
  daemon_.Send(control.requester->fd, control.requester->op, control.requester->sequence, reply);
  control.requester.reset();
}

// The service reported STOPPED (answerError 0) or its process ended: what
// still waits for it is refused, and its dispatcher is told to return.
void ServiceManager::Stopped(Runtime &runtime, uint32_t answerError) {
  for (PendingControl &control : runtime.queue) Answer(runtime, control, ERROR_SERVICE_NOT_ACTIVE);
  runtime.queue.clear();
  if (answerError && runtime.inFlight) {
    Answer(runtime, *runtime.inFlight, answerError);
    runtime.inFlight.reset();
  }
  runtime.ended = true;
  Pump(runtime);
}

// Removes the key and runtime only when the service is marked, has no handles, is stopped and
// disconnected; otherwise does nothing.
void ServiceManager::DeleteIfDone(const std::u16string &folded) {
  auto found = runtimes_.find(folded);
  if (found == runtimes_.end()) return;
  Runtime &runtime = found->second;
  if (!runtime.markedForDelete || runtime.handles > 0 || runtime.status.state != kStopped || runtime.connected)
    return;
  if (auto services = registry_->tree().Find(ServicesPath())) {
    auto child = services->children.find(folded);
    if (child != services->children.end()) {
      Record(child->second->name, "deleted");
      // The installed spelling from the Services node builds the path to remove.
      RemoveEntry(PathOf(child->second->name));
    }
  }
  // The runtime is erased even when the key is already gone.
  runtimes_.erase(found);
}

void ServiceManager::StartAtBoot() {
  auto services = registry_->tree().Find(ServicesPath());
  if (!services) return;
  std::vector<std::u16string> names;
  // Only entries whose Start is auto and whose Type has the own- or share-process bit; a missing
  // Type reads as 0 and is skipped.
  for (const auto &[folded, node] : services->children)
    if (Dword(*node, u"Start", kDisabled) == kAutoStart && (Dword(*node, u"Type", 0) & (kOwnProcess | kShareProcess)))
      names.push_back(node->name);
  // The installed spelling is passed; a start failure is recorded by Start and does not stop the
  // others.
  for (const std::u16string &name : names) Start(name);
}

void ServiceManager::ProcessEnded(ProcessRecord *process) {
  for (auto &[folded, runtime] : runtimes_) {
    // Skips other processes' services and those already stopped and disconnected.
    if (runtime.status.processId != process->processId || (!runtime.connected && runtime.status.state == kStopped))
      continue;
    if (runtime.status.state != kStopped) {
      Record(folded, "process ended without reporting STOPPED");
      // A service that never reported STOPPED is forced to stopped with ERROR_PROCESS_ABORTED in
      // its status.
      runtime.status = {runtime.status.type, kStopped, 0, ERROR_PROCESS_ABORTED, 0, 0, 0, 0};
    }
    // The dead process cannot receive, so the wait is dropped; Stopped then answers waiting
    // requesters with ERROR_SERVICE_NOT_ACTIVE and Pump sends nothing.
    runtime.dispatcher.reset();
    Stopped(runtime, ERROR_SERVICE_NOT_ACTIVE);
    // Pump had no dispatcher to send the end event to, so the connection is cleared here.
    runtime.connected = false;
    runtime.status.processId = 0;
  }
  auto owned = handles_.find(process->processId);
  std::vector<std::u16string> touched;
  if (owned != handles_.end()) {
    // Each service handle the process held is closed, lowering its service's count.
    for (auto &[value, handle] : owned->second)
      if (!handle.manager) {
        --RuntimeOf(handle.service).handles;
        touched.push_back(handle.service);
      }
    handles_.erase(owned);
  }
  // Every runtime is rechecked too, because the ended process may itself have been a marked
  // service's; duplicates are harmless as an erased runtime is skipped.
  for (auto &[folded, runtime] : runtimes_) touched.push_back(folded);
  for (const std::u16string &folded : touched) DeleteIfDone(folded);
}

// A closed channel answers nothing more: its waits are forgotten.
void ServiceManager::Dropped(int fd) {
  for (auto &[folded, runtime] : runtimes_) {
    if (runtime.dispatcher && runtime.dispatcher->fd == fd) runtime.dispatcher.reset();
    if (runtime.inFlight && runtime.inFlight->requester && runtime.inFlight->requester->fd == fd)
      runtime.inFlight->requester.reset();
    for (PendingControl &control : runtime.queue)
      if (control.requester && control.requester->fd == fd) control.requester.reset();
  }
}

// Rights 0 checks only that the handle exists in the caller's table; a request without a process
// record is denied.
ScHandle *ServiceManager::HandleOf(const Request &request, uint64_t handle, uint32_t rights, Reply &reply) {
  ProcessRecord *caller = request.from.process.get();
  if (!caller) {
    reply.Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto owned = handles_.find(caller->processId);
  if (owned == handles_.end() || !owned->second.count(handle)) {
    reply.Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ScHandle &found = owned->second[handle];
  if ((found.access & rights) != rights) {
    reply.Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return &found;
}

// Also rejects the manager handle where a service handle is needed.
ScHandle *ServiceManager::ServiceHandleOf(const Request &request, uint64_t handle, uint32_t rights, Reply &reply) {
  ScHandle *found = HandleOf(request, handle, rights, reply);
  if (found && found->manager) {
    reply.Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found;
}

// Empty when the Services key or the service's child is missing.
std::u16string ServiceManager::NameOf(const std::u16string &folded) const {
  auto services = registry_->tree().Find(ServicesPath());
  if (!services) return {};
  auto entry = services->children.find(folded);
  return entry == services->children.end() ? std::u16string() : entry->second->name;
}

uint64_t ServiceManager::AddHandle(uint32_t processId, ScHandle handle) {
  if (!handle.manager) ++RuntimeOf(handle.service).handles;
  uint64_t value = nextHandle_;
  nextHandle_ += 4;
  handles_[processId][value] = std::move(handle);
  return value;
}

// A request without a process record is denied; the manager handle goes in the caller's table.
void ServiceManager::OpenManager(const Request &request, Reply &reply) {
  ProcessRecord *caller = request.from.process.get();
  if (!caller) return reply.Fail(ERROR_ACCESS_DENIED);
  uint32_t access = GrantedManagerAccess(request.As<ScOpenManagerRequest>().access);
  reply.Start<ScHandleReply>(Op::ScOpenManager).handle = AddHandle(caller->processId, {true, {}, access});
}

// The four strings follow the fixed body back to back, name, display, image, account, each counted
// in units; with a 3-unit name the display starts at sizeof(body) + 6.
void ServiceManager::CreateService(const Request &request, Reply &reply) {
  const auto &body = request.As<ScCreateServiceRequest>();
  std::u16string name, display, image, account;
  size_t offset = sizeof(body);
  for (auto [units, text, limit] : {std::tuple{body.nameUnits, &name, kMaxServiceNameUnits},
                                    {body.displayUnits, &display, kMaxServiceNameUnits},
                                    {body.imageUnits, &image, kMaxCommandLineUnits},
                                    {body.accountUnits, &account, kMaxServiceNameUnits}}) {
    if (units > limit || !request.Text(offset, units, *text)) return reply.Fail(ERROR_INVALID_PARAMETER);
    offset += size_t{units} * 2;
  }
  // The strings are checked before the handle, so a malformed body fails with invalid parameter
  // even with a bad handle.
  ScHandle *manager = HandleOf(request, body.manager, kManagerCreateService, reply);
  if (!manager) return;
  // A service handle given as the manager handle is invalid.
  if (!manager->manager) return reply.Fail(ERROR_INVALID_HANDLE);
  if (uint32_t error = Create(body, name, display, image, account)) return reply.Fail(error);
  // The creator receives a service handle counted on the new service's runtime.
  reply.Start<ScHandleReply>(Op::ScCreateService).handle =
      AddHandle(request.from.process->processId, {false, FoldName(name), GrantedServiceAccess(body.access)});
}

void ServiceManager::OpenService(const Request &request, Reply &reply) {
  const auto &body = request.As<ScOpenServiceRequest>();
  std::u16string name;
  if (body.nameUnits > kMaxServiceNameUnits || !request.Text(sizeof(body), body.nameUnits, name))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // Any manager handle of the caller may open a service; no manager right is required.
  ScHandle *manager = HandleOf(request, body.manager, 0, reply);
  if (!manager) return;
  if (!manager->manager) return reply.Fail(ERROR_INVALID_HANDLE);
  if (name.empty() || name.find_first_of(u"\\/") != std::u16string::npos) return reply.Fail(ERROR_INVALID_NAME);
  if (!Entry(name)) return reply.Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  reply.Start<ScHandleReply>(Op::ScOpenService).handle =
      AddHandle(request.from.process->processId, {false, FoldName(name), GrantedServiceAccess(body.access)});
}

// Closing needs no rights; the folded name is copied before erasing because erasing destroys the
// handle it comes from.
void ServiceManager::CloseHandle(const Request &request, Reply &reply) {
  uint64_t value = request.As<HandleRequest>().handle;
  ScHandle *handle = HandleOf(request, value, 0, reply);
  if (!handle) return;
  std::u16string service = handle->manager ? std::u16string() : handle->service;
  handles_[request.from.process->processId].erase(value);
  if (service.empty()) return;
  --RuntimeOf(service).handles;
  DeleteIfDone(service);
}

// Marked now, removed once the service has stopped and its last handle is
// closed.
void ServiceManager::DeleteService(const Request &request, Reply &reply) {
  ScHandle *handle = ServiceHandleOf(request, request.As<HandleRequest>().handle, kDelete, reply);
  if (!handle) return;
  Runtime &runtime = RuntimeOf(handle->service);
  if (runtime.markedForDelete) return reply.Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  runtime.markedForDelete = true;
  // The caller's own handle is still open, so handles is at least 1 here and the removal happens
  // at a later close.
  DeleteIfDone(handle->service);
}

void ServiceManager::SetDescription(const Request &request, Reply &reply) {
  const auto &body = request.As<ScTextRequest>();
  std::u16string text;
  if (body.units > kMaxServiceTextUnits || !request.Text(sizeof(body), body.units, text))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  ScHandle *handle = ServiceHandleOf(request, body.handle, kChangeConfig, reply);
  if (!handle) return;
  std::u16string name = NameOf(handle->service);
  // A handle may outlive its service's key; then the description is refused.
  if (name.empty()) return reply.Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (uint32_t error = SetValue(name, u"Description", kRegSz, TextData(text))) reply.Fail(error);
}

void ServiceManager::StartService(const Request &request, Reply &reply) {
  ScHandle *handle = ServiceHandleOf(request, request.As<HandleRequest>().handle, kStart, reply);
  if (!handle) return;
  std::u16string name = NameOf(handle->service);
  if (name.empty()) return reply.Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (uint32_t error = Start(name)) reply.Fail(error);
}

// Answered once the service's handler has returned (deferred), or at once
// when the control is refused.
void ServiceManager::ControlService(const Request &request, Reply &reply) {
  const auto &body = request.As<ScControlRequest>();
  // Stop needs the stop right, interrogate its own, codes 128 to 255 the user-defined right, and
  // every other code the pause-continue right.
  uint32_t needs = body.control == kControlStop                                     ? kStop
                   : body.control == kControlInterrogate                            ? kInterrogate
                   : body.control >= kFirstUserControl && body.control <= kLastUserControl ? kUserDefinedControl
                                                                                    : kPauseContinue;
  ScHandle *handle = ServiceHandleOf(request, body.handle, needs, reply);
  if (!handle) return;
  std::u16string name = NameOf(handle->service);
  if (name.empty()) return reply.Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  // Programs send no event type or data; the saved wait lets Answer reply when the dispatcher
  // reports the result.
  if (uint32_t error = Control(name, {body.control, 0, {}, WaiterOf(request)}, false)) {
    // A refused control is answered at once with the current status and the error.
    AnswerStatus(reply, Op::ScControlService, RuntimeOf(handle->service));
    return reply.Fail(error);
  }
  reply.deferred = true;
}

void ServiceManager::QueryStatus(const Request &request, Reply &reply) {
  ScHandle *handle = ServiceHandleOf(request, request.As<HandleRequest>().handle, kQueryStatus, reply);
  if (!handle) return;
  AnswerStatus(reply, Op::ScQueryStatus, RuntimeOf(handle->service));
}

// Only a process that the manager started for a service may connect, once.
void ServiceManager::ConnectDispatcher(const Request &request, Reply &reply) {
  ProcessRecord *caller = request.from.process.get();
  Runtime *runtime = caller ? RuntimeOfProcess(caller->processId) : nullptr;
  if (!runtime || runtime->connected) return reply.Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  runtime->connected = true;
  std::u16string name;
  for (auto &[folded, candidate] : runtimes_)
    if (&candidate == runtime) name = NameOf(folded);
  reply.Start<ScDispatcherReply>(Op::ScConnectDispatcher).nameUnits = static_cast<uint32_t>(name.size());
  reply.Append(name.data(), name.size() * 2);
}

void ServiceManager::NextControl(const Request &request, Reply &reply) {
  const auto &body = request.As<ScNextControlRequest>();
  ProcessRecord *caller = request.from.process.get();
  Runtime *runtime = caller ? RuntimeOfProcess(caller->processId) : nullptr;
  // A dispatcher may hold only one outstanding wait.
  if (!runtime || !runtime->connected || runtime->dispatcher) return reply.Fail(ERROR_INVALID_HANDLE);
  // answered reports the handler's result for the control handed out last; only then is its
  // requester answered and a new control can go out.
  if (body.answered && runtime->inFlight) {
    Answer(*runtime, *runtime->inFlight, body.result);
    runtime->inFlight.reset();
  }
  runtime->dispatcher = WaiterOf(request);
  reply.deferred = true;
  // May reply at once with a queued control or, after STOPPED, the end event.
  Pump(*runtime);
  // After the end event connected is false, so a marked, stopped service may be removed now.
  for (auto &[folded, candidate] : runtimes_)
    if (&candidate == runtime) return DeleteIfDone(folded);
}

void ServiceManager::SetStatus(const Request &request, Reply &reply) {
  const ScStatus &status = request.As<ScSetStatusRequest>().status;
  ProcessRecord *caller = request.from.process.get();
  Runtime *runtime = caller ? RuntimeOfProcess(caller->processId) : nullptr;
  if (!runtime || !runtime->connected) return reply.Fail(ERROR_INVALID_HANDLE);
  // States outside 1 to 7 are refused and leave the status unchanged.
  if (status.state < kStopped || status.state > kLastState) return reply.Fail(ERROR_INVALID_DATA);
  // The process id recorded by Start is kept whatever the service reports, so the manager keeps
  // tracking the process it launched.
  const uint32_t processId = runtime->status.processId;
  runtime->status = status;
  runtime->status.processId = processId;
  // STOPPED refuses queued controls and marks the runtime ended; the end event follows at the
  // dispatcher's wait.
  if (status.state == kStopped) Stopped(*runtime, 0);
}

// Creates an own-process service running as LocalSystem, shown under its own name, with error
// control 1; the start type comes from the tool and Create validates it.
void ServiceManager::ToolCreate(const Request &request, Reply &reply) {
  const auto &body = request.As<ScToolRequest>();
  std::u16string name, image;
  // Name and image follow the fixed body back to back.
  if (body.nameUnits > kMaxServiceNameUnits || body.imageUnits > kMaxCommandLineUnits ||
      !request.Text(sizeof(body), body.nameUnits, name) ||
      !request.Text(sizeof(body) + size_t{body.nameUnits} * 2, body.imageUnits, image))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  ScCreateServiceRequest create{};
  create.type = kOwnProcess;
  create.start = body.start;
  create.errorControl = 1;
  if (uint32_t error = Create(create, name, name, image, kLocalSystem)) reply.Fail(error);
}

// Starts by name without a handle or rights.
void ServiceManager::ToolStart(const Request &request, Reply &reply) {
  const auto &body = request.As<ScToolRequest>();
  std::u16string name;
  if (body.nameUnits > kMaxServiceNameUnits || !request.Text(sizeof(body), body.nameUnits, name))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (uint32_t error = Start(name)) reply.Fail(error);
}

// The name is followed by dataBytes bytes of control data.
void ServiceManager::ToolControl(const Request &request, Reply &reply) {
  const auto &body = request.As<ScToolRequest>();
  std::u16string name;
  std::vector<uint8_t> data;
  const size_t dataAt = sizeof(body) + size_t{body.nameUnits} * 2;
  // Both bounds are checked without adding: size 100, dataAt 90 and dataBytes 20 fail as 20 > 10.
  if (body.nameUnits > kMaxServiceNameUnits || body.dataBytes > kMaxServiceControlData ||
      !request.Text(sizeof(body), body.nameUnits, name) || dataAt > request.size ||
      body.dataBytes > request.size - dataAt)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  data.assign(request.data + dataAt, request.data + dataAt + body.dataBytes);
  // fromTool lets device-event and session-change codes through Control's first check.
  uint32_t error = Control(name, {body.control, body.eventType, std::move(data), WaiterOf(request)}, true);
  if (!error) {
    reply.deferred = true;
    return;
  }
  // Status is included only when the service exists; otherwise the reply carries just the error.
  if (Entry(name)) AnswerStatus(reply, Op::ScToolControl, RuntimeOf(FoldName(name)));
  reply.Fail(error);
}

void ServiceManager::ToolQuery(const Request &request, Reply &reply) {
  const auto &body = request.As<ScToolRequest>();
  std::u16string name;
  if (body.nameUnits > kMaxServiceNameUnits || !request.Text(sizeof(body), body.nameUnits, name))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // Unknown names are refused before RuntimeOf, so no runtime is added for them.
  if (!Entry(name)) return reply.Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  AnswerStatus(reply, Op::ScToolQuery, RuntimeOf(FoldName(name)));
}

// Stops adding entries before the reply would exceed kMaxMessage; the count in the header grows
// with each entry.
void ServiceManager::ToolList(const Request &, Reply &reply) {
  reply.Start<ListReply>(Op::ScToolList);
  auto services = registry_->tree().Find(ServicesPath());
  if (!services) return;
  for (const auto &[folded, node] : services->children) {
    if (reply.bytes().size() + sizeof(ScServiceEntry) > kMaxMessage) break;
    ScServiceEntry entry{};
    // Adds a default stopped runtime for services that have none yet.
    const Runtime &runtime = RuntimeOf(folded);
    entry.status = runtime.status;
    if (runtime.status.state == kStopped) entry.status.processId = 0;
    entry.start = Dword(*node, u"Start", kDisabled);
    entry.markedForDelete = runtime.markedForDelete;
    // Names longer than kServiceListNameUnits - 1 units are cut, leaving a zero unit from
    // value-initialisation.
    std::copy_n(node->name.begin(), std::min(node->name.size(), kServiceListNameUnits - 1), entry.name);
    reply.Append(&entry, sizeof(entry));
    ++reinterpret_cast<ListReply *>(reply.bytes().data())->count;
  }
}

// Every running service that accepts session changes is sent the change,
// as the system sends it (nobody waits for the answer).
void ServiceManager::SessionChange(const Request &request, Reply &reply) {
  // Refused when the request comes with a program's process record.
  if (request.from.process) return reply.Fail(ERROR_ACCESS_DENIED);
  const auto &body = request.As<SessionChangeRequest>();
  // The control data is two 32-bit values: the structure's size, then the session id.
  const uint32_t notification[2] = {sizeof notification, body.sessionId};  // WTSSESSION_NOTIFICATION
  const std::vector<uint8_t> data(reinterpret_cast<const uint8_t *>(notification),
                                  reinterpret_cast<const uint8_t *>(notification) + sizeof notification);
  uint32_t services = 0;
  for (auto &[folded, runtime] : runtimes_) {
    // Only running, connected, not-ended services that accept session changes get it.
    if (runtime.status.state != kRunning || !runtime.connected || runtime.ended ||
        !(runtime.status.controlsAccepted & kAcceptSessionChange))
      continue;
    // No requester, so the dispatcher's result is never sent anywhere.
    runtime.queue.push_back({kControlSessionChange, body.eventType, data, std::nullopt});
    Pump(runtime);
    ++services;
  }
  daemon_.recorder().Record(Ring::Processes, "session change " + std::to_string(body.eventType) + " of session " +
                                                 std::to_string(body.sessionId) + " to " +
                                                 std::to_string(services) + " services");
  // The reply counts the services the change was queued for.
  reply.Start<SessionChangeReply>(Op::SessionChange).services = services;
}

}  // namespace

// Binds each Op and its body size to a method; the lambdas share ownership of the manager, keeping
// it alive as long as any of them; route's reference capture is used only during these calls.
ServiceControlSink RegisterServiceManagerService(Daemon &daemon, std::shared_ptr<Registry> registry) {
  auto manager = std::make_shared<ServiceManager>(daemon, std::move(registry));
  auto route = [&](Op op, size_t bodySize, void (ServiceManager::*handler)(const Request &, Reply &)) {
    daemon.Register(op, bodySize,
                    [manager, handler](const Request &request, Reply &reply) { (*manager.*handler)(request, reply); });
  };
  route(Op::ScOpenManager, sizeof(ScOpenManagerRequest), &ServiceManager::OpenManager);
  route(Op::ScCreateService, sizeof(ScCreateServiceRequest), &ServiceManager::CreateService);
  route(Op::ScOpenService, sizeof(ScOpenServiceRequest), &ServiceManager::OpenService);
  route(Op::ScCloseHandle, sizeof(HandleRequest), &ServiceManager::CloseHandle);
  route(Op::ScDeleteService, sizeof(HandleRequest), &ServiceManager::DeleteService);
  route(Op::ScSetDescription, sizeof(ScTextRequest), &ServiceManager::SetDescription);
  route(Op::ScStartService, sizeof(HandleRequest), &ServiceManager::StartService);
  route(Op::ScControlService, sizeof(ScControlRequest), &ServiceManager::ControlService);
  route(Op::ScQueryStatus, sizeof(HandleRequest), &ServiceManager::QueryStatus);
  route(Op::ScConnectDispatcher, sizeof(EmptyRequest), &ServiceManager::ConnectDispatcher);
  route(Op::ScNextControl, sizeof(ScNextControlRequest), &ServiceManager::NextControl);
  route(Op::ScSetStatus, sizeof(ScSetStatusRequest), &ServiceManager::SetStatus);
  route(Op::ScToolCreate, sizeof(ScToolRequest), &ServiceManager::ToolCreate);
  route(Op::ScToolStart, sizeof(ScToolRequest), &ServiceManager::ToolStart);
  route(Op::ScToolControl, sizeof(ScToolRequest), &ServiceManager::ToolControl);
  route(Op::ScToolQuery, sizeof(ScToolRequest), &ServiceManager::ToolQuery);
  route(Op::ScToolList, sizeof(EmptyRequest), &ServiceManager::ToolList);
  route(Op::SessionChange, sizeof(SessionChangeRequest), &ServiceManager::SessionChange);
  // Auto-start services launch when the daemon starts.
  daemon.OnStart([manager] { manager->StartAtBoot(); });
  // Process rundown and channel drops reach ProcessEnded and Dropped.
  daemon.processes().OnRundown([manager](ProcessRecord *process) { manager->ProcessEnded(process); });
  daemon.OnDrop([manager](int fd) { manager->Dropped(fd); });
  // The returned sink passes controls from elsewhere in the daemon to FromSystem, with nobody
  // waiting for the answer.
  return [manager](uint32_t processId, uint32_t control, uint32_t eventType, std::vector<uint8_t> data) {
    manager->FromSystem(processId, {control, eventType, std::move(data), std::nullopt});
  };
}

}  // namespace machine
