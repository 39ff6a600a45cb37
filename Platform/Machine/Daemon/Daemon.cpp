#include "Daemon.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/Channel.h>
#include <machine/DrivePath.h>
#include <machine/Tokens.h>
#include <machine/Futex.h>
#include <machine/MachineConfig.h>

#include "Registry.h"
#include <machine/MachineFonts.h>
#include <winerror.h>

namespace machine {

bool Request::Text(size_t offset, uint32_t units, std::u16string &out) const {
  size_t bytes = size_t{units} * sizeof(char16_t);
  if (offset > size || bytes > size - offset) return false;
  out.resize(units);
  std::memcpy(out.data(), data + offset, bytes);
  return true;
}

bool Request::Texts(size_t offset, uint32_t firstUnits, std::u16string &first, uint32_t secondUnits,
                    std::u16string &second) const {
  size_t secondAt = offset + size_t{firstUnits} * sizeof(char16_t);
  return size == secondAt + size_t{secondUnits} * sizeof(char16_t) && Text(offset, firstUnits, first) &&
         Text(secondAt, secondUnits, second);
}

Daemon::Daemon(std::string systemRoot)
    : root_(std::move(systemRoot)),
      recorder_(MonotonicNowNs()),
      objects_(arena_, recorder_),
      processes_(objects_, recorder_, root_) {
  RegisterObjectService(*this);
  RegisterProcessService(*this);
  RegisterSessionService(*this);
  RegisterControlService(*this);
  std::shared_ptr<Registry> registry = RegisterRegistryService(*this);
  RegisterDeviceService(*this, registry);
  RegisterPipeService(*this);
  WindowServiceParts windows = RegisterWindowService(*this);
  RegisterSurfaceService(*this, windows.registry);
  ServiceControlSink serviceControls = RegisterServiceManagerService(*this, registry);
  RegisterDeviceNotificationService(*this, serviceControls, windows.sendToWindow);
  RegisterEventLogService(*this);
  RegisterClipboardService(*this);
  RegisterTrustService(*this, RegisterSystemPrograms(*this, registry));
  // Last of the stop hooks: the drivers' writes at their stop are in.
  OnStop([registry] { registry->Settle(); });
}

Daemon::~Daemon() {
  for (auto &[fd, connection] : connections_) close(fd);
  if (listener_ >= 0) close(listener_);
  if (signals_ >= 0) close(signals_);
  if (epoll_ >= 0) close(epoll_);
  if (posted_ >= 0) close(posted_);
}

void Daemon::Post(std::function<void()> work) {
  std::lock_guard guard(postLock_);
  postedWork_.push_back(std::move(work));
  uint64_t one = 1;
  if (posted_ >= 0 && write(posted_, &one, sizeof one) < 0) std::perror("emhostd: post");
}

void Daemon::RunOnLoop(const std::function<void()> &work) {
  if (OnLoopThread()) return work();
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  Post([&work, &done] {
    work();
    done.set_value();
  });
  ran.wait();
}

void Daemon::RunPosted() {
  uint64_t count;
  if (read(posted_, &count, sizeof count) < 0) return;
  RunPostedNow();
}

void Daemon::RunPostedNow() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard guard(postLock_);
    work.swap(postedWork_);
  }
  for (auto &item : work) item();
}

void Daemon::Register(Op op, size_t bodySize, Handler handler) {
  routes_[static_cast<uint16_t>(op)] = {bodySize, std::move(handler)};
}

void Daemon::AddToLoop(int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void Daemon::Watch(const std::shared_ptr<ProcessRecord> &record) {
  connections_[record->channel] = {record->channel, PeerKind::Program, record};
  AddToLoop(record->channel);
  if (record->pidfd >= 0) AddToLoop(record->pidfd);
}

// What kind of Windows this machine plays: the defaults are written for a
// new root, and a malformed file stops the boot instead of being replaced.
bool Daemon::PrepareMachineConfig() {
  std::string error;
  std::optional<MachineConfig> config = ReadMachineConfig(root_, &error);
  if (!config) {
    std::fprintf(stderr, "emhostd: %s\n", error.c_str());
    return false;
  }
  if (access((root_ + "/" + kMachineConfigFile).c_str(), F_OK) != 0 && !WriteMachineConfig(root_, *config)) {
    std::perror("emhostd: machine.json");
    return false;
  }
  windows64Bit_ = config->os64Bit;
  processes_.SetWindows64Bit(config->os64Bit);
  return true;
}

void Daemon::PrepareAccountFolders() {
  for (MachineUser user : {MachineUser::Interactive, MachineUser::Administrator, MachineUser::System}) {
    std::error_code ignored;  // a machine without them still runs; creating a file there fails then
    std::filesystem::create_directories(HostPathOf(root_, TempFolderOf(user)), ignored);
  }
}

bool Daemon::Listen() {
  std::string dir = root_ + "/Machine";
  mkdir(dir.c_str(), 0700);
  mkdir((root_ + "/Logs").c_str(), 0755);
  mkdir((root_ + "/drive_c").c_str(), 0755);
  if (!PrepareMachineConfig()) return false;
  PrepareAccountFolders();
  // A machine without its fonts still runs; its text finds no family.
  std::string fontError;
  if (!PrepareMachineFonts(root_, kHostDejaVuFolder, &fontError))
    std::fprintf(stderr, "emhostd: fonts: %s\n", fontError.c_str());
  // Only the owner reaches the machine's socket.
  chmod(dir.c_str(), 0700);
  std::string path = dir + "/daemon.sock";
  int probe = Channel::ConnectToRoot(root_.c_str());
  if (probe >= 0) {
    close(probe);
    std::fprintf(stderr, "emhostd: a machine is already running in %s\n", root_.c_str());
    return false;
  }
  unlink(path.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "emhostd: system root path too long for a socket: %s\n", root_.c_str());
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  return listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
         listen(listener_, 64) == 0;
}

int Daemon::Run() {
  if (!KernelHasFutexWaitv()) {
    std::fprintf(stderr, "emhostd: the kernel lacks futex_waitv (Linux 5.16 or later); the machine cannot boot\n");
    return 2;
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (!Listen() || !Open()) return 1;
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signals_ = signalfd(-1, &mask, SFD_CLOEXEC);
  AddToLoop(listener_);
  AddToLoop(signals_);
  AddToLoop(posted_);
  std::ofstream(root_ + "/Machine/emhostd.pid") << getpid() << '\n';
  recorder_.Record(Ring::Processes, "boot " + root_);

  while (!stopping_) {
    epoll_event events[32];
    int count = epoll_wait(epoll_, events, 32, -1);
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      int fd = events[i].data.fd;
      if (fd == listener_)
        Accept();
      else if (fd == signals_)
        OnSignal();
      else if (fd == posted_)
        RunPosted();
      else if (processes_.FindByPidfd(fd))
        OnProcessExit(fd);
      else if (connections_.count(fd))
        OnReadable(fd);
    }
  }
  processes_.KillAll();
  Close();
  std::ofstream(root_ + "/Logs/flight-recorder.txt") << recorder_.Dump();
  unlink((root_ + "/Machine/daemon.sock").c_str());
  unlink((root_ + "/Machine/emhostd.pid").c_str());
  return 0;
}

bool Daemon::Open() {
  loopThread_ = std::this_thread::get_id();
  if (!arena_.Create()) {
    std::perror("emhostd: arena");
    return false;
  }
  {
    std::lock_guard guard(postLock_);
    posted_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  for (auto &hook : startHooks_) hook();
  return true;
}

void Daemon::Close() {
  for (auto &hook : stopHooks_) hook();
}

void Daemon::Deliver(int fd, const uint8_t *data, size_t size, int passedFd) {
  if (!connections_.count(fd)) connections_[fd] = {fd, PeerKind::Tool, nullptr};
  Dispatch(connections_[fd], data, size, passedFd);
  RunPostedNow();
}

// A signal means the owner died (a crashed test, whose parent-death signal
// this is) or someone stops the machine by hand: the recorder goes to
// standard error too, which is the owner's output.
void Daemon::OnSignal() {
  signalfd_siginfo info{};
  if (read(signals_, &info, sizeof(info)) != sizeof(info)) return;
  std::fprintf(stderr, "emhostd: signal %u, stopping %s\n---- flight recorder ----\n%s----\n", info.ssi_signo,
               root_.c_str(), recorder_.Dump().c_str());
  stopping_ = true;
}

void Daemon::Accept() {
  int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  connections_[fd] = {fd, PeerKind::Tool, nullptr};
  AddToLoop(fd);
}

void Daemon::Drop(int fd) {
  auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  ProcessRecord *process = found->second.process.get();
  // An attached process is gone when its first connection is; a spawned one
  // when its pidfd says so. Its other channels (threads' I/O) just close.
  bool mainChannel = process && process->channel == fd;
  if (mainChannel && process->attached) processes_.Rundown(process, std::nullopt);
  if (mainChannel) process->channel = -1;
  for (auto &hook : dropHooks_) hook(fd);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  connections_.erase(found);
}

void Daemon::OnProcessExit(int pidfd) {
  ProcessRecord *record = processes_.FindByPidfd(pidfd);
  int status = 0;
  pid_t reaped = waitpid(static_cast<pid_t>(record->processId), &status, WNOHANG);
  if (reaped == 0) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, pidfd, nullptr);
  processes_.Rundown(record, reaped > 0 ? std::optional<int>(status) : std::nullopt);
}

void Daemon::OnReadable(int fd) {
  // One buffer for every request: a fresh zeroed 64 KiB per message would
  // cost more than a small request's whole round trip.
  std::vector<uint8_t> &buffer = receiveBuffer_;
  buffer.resize(kMaxMessage);
  errno = 0;
  int passed = -1;
  long got = ReceivePacket(fd, buffer.data(), buffer.size(), &passed);
  int error = errno;
  if (got <= 0 && passed >= 0) close(passed);
  if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;
  if (got <= 0) {
    Drop(fd);
    return;
  }
  Dispatch(connections_[fd], buffer.data(), static_cast<size_t>(got), passed);
}

void Daemon::Dispatch(Connection &connection, const uint8_t *data, size_t size, int passedFd) {
  Request request{connection, data, size, passedFd};
  // Without a header there is nothing to answer to: the connection closes,
  // so that its sender learns at once instead of waiting for ever.
  if (size < sizeof(MessageHeader)) {
    if (passedFd >= 0) close(passedFd);
    return Drop(connection.fd);
  }
  const auto &header = *reinterpret_cast<const MessageHeader *>(data);
  Reply reply;
  reply.Start<ReplyHeader>(static_cast<Op>(header.op));
  auto route = routes_.find(header.op);
  if (header.version != kProtocolVersion)
    reply.Fail(ERROR_NOT_SUPPORTED);
  else if (route == routes_.end())
    reply.Fail(ERROR_CALL_NOT_IMPLEMENTED);
  else if (size < route->second.bodySize || header.size != size)
    reply.Fail(ERROR_INVALID_PARAMETER);
  // A request its process sent just before it died can still be queued
  // when the rundown has run: acting on it would leave handles, requestors
  // or heaps that no rundown will ever take back.
  else if (connection.process && !connection.process->running)
    reply.Fail(ERROR_ACCESS_DENIED);
  else
    route->second.handler(request, reply);
  if (request.passedFd >= 0) close(request.passedFd);
  if (!reply.deferred) Send(connection.fd, header.op, header.sequence, reply);
}

void Daemon::Send(int fd, uint16_t op, uint32_t sequence, Reply &reply) {
  auto *out = reinterpret_cast<ReplyHeader *>(reply.bytes().data());
  out->header.op = op;
  out->header.sequence = sequence;
  out->header.size = static_cast<uint32_t>(reply.bytes().size());
  // Peers read each reply before their next request; one that does not is
  // dropped rather than allowed to stall the daemon.
  if (!SendPacket(fd, reply.bytes().data(), reply.bytes().size(), reply.passFd)) Drop(fd);
}

}  // namespace machine
