// The machine daemon's event loop: the listening socket, one connection per
// program channel or tool, one pidfd per spawned program, and a table of
// request handlers that the services fill in (one file per service).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <machine/Messages.h>

#include "Arena.h"
#include "FlightRecorder.h"
#include "ObjectManager.h"
#include "ProcessTable.h"
#include "TokenObjects.h"

namespace machine {

class Registry;
class WindowRegistry;

// A program's connection holds its process's record: the table may forget
// an ended process, or give its id to a new one, while a channel of the old
// one is still open.
struct Connection {
  int fd = -1;
  PeerKind kind = PeerKind::Tool;
  std::shared_ptr<ProcessRecord> process;
};

// The reply under construction: a fixed body, then optional trailing bytes.
class Reply {
 public:
  template <typename Body>
  Body &Start(Op op) {
    bytes_.assign(sizeof(Body), 0);
    auto *header = reinterpret_cast<ReplyHeader *>(bytes_.data());
    header->header = HeaderFor<Body>(op);
    return *reinterpret_cast<Body *>(bytes_.data());
  }
  void Append(const void *data, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }
  void Fail(uint32_t error) { reinterpret_cast<ReplyHeader *>(bytes_.data())->error = error; }
  std::vector<uint8_t> &bytes() { return bytes_; }
  int passFd = -1;
  // The service answers later, through Daemon::Send (a pipe read that waits
  // for data); nothing is sent when the handler returns.
  bool deferred = false;

 private:
  std::vector<uint8_t> bytes_;
};

// A received request: its bytes, checked against the body's size.
struct Request {
  Connection &from;
  const uint8_t *data;
  size_t size;
  // A descriptor the peer passed with the request; a handler that keeps it
  // takes it (TakeFd), else the loop closes it after the handler.
  mutable int passedFd = -1;

  template <typename Body>
  const Body &As() const {
    return *reinterpret_cast<const Body *>(data);
  }
  // UTF-16 text of `units` units at `offset`; false when it overruns.
  bool Text(size_t offset, uint32_t units, std::u16string &out) const;
  // Two texts back to back from `offset` that end the request exactly; false
  // when the counts disagree with the request's size.
  bool Texts(size_t offset, uint32_t firstUnits, std::u16string &first, uint32_t secondUnits,
             std::u16string &second) const;
  int TakeFd() const { return std::exchange(passedFd, -1); }
};

class Daemon {
 public:
  explicit Daemon(std::string systemRoot);
  ~Daemon();

  int Run();

  // The loop's work without its sockets, for a process that hosts the
  // services itself (the request fuzz target): Open makes the arena and runs
  // the start hooks; Deliver dispatches one datagram that arrived on fd (a
  // socket the caller connected; a new one is a tool's connection), with the
  // descriptor passed along if any (the daemon owns it then), and runs
  // what the request posted; Drop ends a connection as its peer's close
  // does; Close runs the stop hooks.
  bool Open();
  void Deliver(int fd, const uint8_t *data, size_t size, int passedFd = -1);
  void Drop(int fd);
  void Close();

  using Handler = std::function<void(const Request &, Reply &)>;
  void Register(Op op, size_t bodySize, Handler handler);
  void Watch(const std::shared_ptr<ProcessRecord> &record);
  void RequestStop() { stopping_ = true; }
  // Runs `work` on the loop's thread soon; callable from any thread (kernel
  // DPCs and driver threads hand their results to the services this way).
  void Post(std::function<void()> work);
  // Runs `work` on the loop's thread and returns when it has run: how a
  // kernel thread reads state that only the loop touches (handle tables,
  // objects, the registry). The loop never waits for such a thread, so this
  // cannot deadlock; on the loop itself `work` runs at once.
  void RunOnLoop(const std::function<void()> &work);
  bool OnLoopThread() const { return std::this_thread::get_id() == loopThread_; }
  // For stop hooks that wait on kernel threads: runs what was posted since.
  void RunPostedNow();
  // Runs before the loop's first wait (services that need the machine's
  // folders or the arena set up) and after its last (they tear down).
  void OnStart(std::function<void()> hook) { startHooks_.push_back(std::move(hook)); }
  void OnStop(std::function<void()> hook) { stopHooks_.push_back(std::move(hook)); }
  // Called with the descriptor of every connection that closes.
  void OnDrop(std::function<void(int)> hook) { dropHooks_.push_back(std::move(hook)); }
  // Called on the loop when a process closes one of its handles, before
  // the object's reference goes (a service's per-handle state behind it).
  using HandleCloseHook = std::function<void(ProcessRecord &, uint64_t handle, Object *)>;
  void OnHandleClose(HandleCloseHook hook) { handleCloseHooks_.push_back(std::move(hook)); }
  void HandleClosing(ProcessRecord &process, uint64_t handle, Object *object) {
    for (auto &hook : handleCloseHooks_) hook(process, handle, object);
  }
  // Sends a deferred answer to request `sequence` of connection fd.
  void Send(int fd, uint16_t op, uint32_t sequence, Reply &reply);

  const std::string &root() const { return root_; }
  Arena &arena() { return arena_; }
  FlightRecorder &recorder() { return recorder_; }
  ObjectManager &objects() { return objects_; }
  ProcessTable &processes() { return processes_; }
  TokenObjects &tokens() { return tokens_; }
  // The machine booted as 64-bit Windows (machine.json's os.is64Bit, read
  // once at boot): WOW64 and the registry's two views exist only then.
  bool windows64Bit() const { return windows64Bit_; }

 private:
  bool Listen();
  bool PrepareMachineConfig();
  // Every account's temporary folder (TempFolderOf), as Windows has them.
  void PrepareAccountFolders();
  void Accept();
  void OnSignal();
  void OnReadable(int fd);
  void OnProcessExit(int pidfd);
  void Dispatch(Connection &connection, const uint8_t *data, size_t size, int passedFd = -1);
  void AddToLoop(int fd);
  void RunPosted();

  std::string root_;
  Arena arena_;
  FlightRecorder recorder_;
  ObjectManager objects_;
  ProcessTable processes_;
  TokenObjects tokens_;
  int epoll_ = -1;
  int listener_ = -1;
  int signals_ = -1;
  bool stopping_ = false;
  bool windows64Bit_ = true;
  std::map<int, Connection> connections_;
  struct Route {
    size_t bodySize;
    Handler handler;
  };
  std::map<uint16_t, Route> routes_;
  std::vector<uint8_t> receiveBuffer_;
  std::thread::id loopThread_ = std::this_thread::get_id();
  int posted_ = -1;  // eventfd
  std::mutex postLock_;
  std::vector<std::function<void()>> postedWork_;
  std::vector<std::function<void()>> startHooks_;
  std::vector<std::function<void()>> stopHooks_;
  std::vector<std::function<void(int)>> dropHooks_;
  std::vector<HandleCloseHook> handleCloseHooks_;
};

void RegisterObjectService(Daemon &daemon);
void RegisterProcessService(Daemon &daemon);
// Sessions and tokens (SessionMessages.h).
void RegisterSessionService(Daemon &daemon);
void RegisterControlService(Daemon &daemon);
// The registry service's registry, which the device service's kernel
// writes through as well.
std::shared_ptr<Registry> RegisterRegistryService(Daemon &daemon);
void RegisterDeviceService(Daemon &daemon, std::shared_ptr<Registry> registry);
void RegisterPipeService(Daemon &daemon);
// A message from the system to a window of a process (a device change):
// WindowAction::DeviceChange into the process's window inbox; false when
// the process has no inbox or it is full.
using WindowMessageSink = std::function<bool(uint32_t processId, uint64_t hwnd, uint32_t message, uint64_t wParam,
                                             const std::vector<uint8_t> &data)>;
struct WindowServiceParts {
  std::shared_ptr<const WindowRegistry> registry;  // the surface service composes the desktop by it
  WindowMessageSink sendToWindow;
};
// The machine's top-level windows and the calls that act across processes.
WindowServiceParts RegisterWindowService(Daemon &daemon);
// Window pictures: the programs' surfaces, mapped, and screenshots.
void RegisterSurfaceService(Daemon &daemon, std::shared_ptr<const WindowRegistry> windows);
// Hands a control that comes from the system (a device event) to the
// service that the process runs; dropped when it runs none, or has stopped.
using ServiceControlSink =
    std::function<void(uint32_t processId, uint32_t control, uint32_t eventType, std::vector<uint8_t> data)>;
// The service control manager keeps its database in the registry.
ServiceControlSink RegisterServiceManagerService(Daemon &daemon, std::shared_ptr<Registry> registry);
// Device-interface notifications: the kernel's interface changes become
// device events of the services, and WM_DEVICECHANGE of the windows, that
// registered for their class.
void RegisterDeviceNotificationService(Daemon &daemon, ServiceControlSink toService, WindowMessageSink toWindow);
void RegisterEventLogService(Daemon &daemon);
// The machine's one clipboard (ClipboardMessages.h).
void RegisterClipboardService(Daemon &daemon);
// The files the machine places as the system's own, which the trust check
// trusts as Windows' own catalogs list its files (filled at boot).
struct SystemFiles {
  std::vector<std::array<uint8_t, 32>> digests;
};
// The system's installer copied to C:\Windows\system32 and associated with
// installer databases at every boot.
std::shared_ptr<const SystemFiles> RegisterSystemPrograms(Daemon &daemon, std::shared_ptr<Registry> registry);
// The trust check of files against the Trust/ catalogs and the system's
// own files.
void RegisterTrustService(Daemon &daemon, std::shared_ptr<const SystemFiles> systemFiles);

}  // namespace machine
