/*
 * Tracks named pipes by their case-folded names, their instances, and the server and client ends
 * bound to kernel objects. CreateInstance adds a listening instance, and OpenClient attaches a
 * client end to the first listening one. Connect, WaitNamed, Cancel and Close never block: they
 * push a PipeCompletion for a PipeWaiter, now or later, and the caller collects these with
 * TakeCompletions. An Instance stays alive in instances_ while either of its ends exists. A Pipe
 * stays in pipes_ while any server end of it is open.
 */
#include "NamedPipes.h"

#include <algorithm>

#include <fileapi.h>
#include <namedpipeapi.h>
#include <winerror.h>

#include <machine/QualityOfService.h>
#include <machine/Text.h>

namespace machine {

namespace {

// Compared after folding, so the name needs this prefix in any case and at least one character
// after it.
constexpr std::u16string_view kPipePrefix = u"\\\\.\\PIPE\\";
// A buffer size of 0 asks for the default, which is one page here.
constexpr uint32_t kDefaultQuota = 4096;

// Example: an inBufferSize of 0 gives a 4096-byte quota, and 512 gives 512.
uint32_t QuotaOf(uint32_t bufferSize) { return bufferSize ? bufferSize : kDefaultQuota; }

// Removes the first waiter that matches and gives it.
template <typename Match>
bool TakeFirst(std::vector<PipeWaiter> &list, Match match, PipeWaiter &found) {
  auto it = std::find_if(list.begin(), list.end(), match);
  if (it == list.end()) return false;
  // The waiter is copied out before erase invalidates the iterator.
  found = *it;
  list.erase(it);
  return true;
}

void EraseChannel(std::vector<PipeWaiter> &list, int fd) {
  std::erase_if(list, [fd](const PipeWaiter &to) { return to.fd == fd; });
}

}  // namespace

// Only ASCII a–z are folded. Example: `\\.\pipe\abc` gives the key `\\.\PIPE\ABC`. A name that is
// only the prefix gives an empty key, which callers treat as an invalid or unknown name.
std::u16string PipeNameKey(const std::u16string &name) {
  std::u16string key = name;
  for (char16_t &c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (key.size() <= kPipePrefix.size() || key.compare(0, kPipePrefix.size(), kPipePrefix) != 0) return {};
  return key;
}

NamedPipes::~NamedPipes() = default;

NamedPipes::End *NamedPipes::EndOf(const Object *object) const {
  auto found = ends_.find(object);
  return found == ends_.end() ? nullptr : found->second.get();
}

NamedPipes::Link NamedPipes::LinkOf(const End &end) {
  const Instance *instance = end.instance;
  // A client end's instance is nulled by Disconnect, so a null instance means it was cut off; a
  // closed server end leaves it Closing.
  if (!end.server) {
    if (!instance) return Link::Disconnected;
    return instance->server ? Link::Connected : Link::Closing;
  }
  // A server end's instance is never null: only client ends are cut off, and Close removes the end
  // together with its link.
  switch (instance->state) {
    case State::Listening:
      return Link::Listening;
    case State::Disconnected:
      return Link::Disconnected;
    default:
      // The Connected state whose client end has closed reports Closing until the server
      // disconnects.
      return instance->client ? Link::Connected : Link::Closing;
  }
}

bool NamedPipes::MessageType(const Instance &instance) {
  // An instance whose server closed has no pipe and counts as byte type.
  return (instance.pipe ? instance.pipe->params.pipeMode : 0) & PIPE_TYPE_MESSAGE;
}

void NamedPipes::Complete(const PipeWaiter &to, uint32_t error) { completions_.push_back({to, error}); }

// A moved-from vector is empty, so each completion is handed out once.
std::vector<PipeCompletion> NamedPipes::TakeCompletions() { return std::move(completions_); }

void NamedPipes::ForEachInstance(const std::function<void(const PipeInstanceView &)> &visit) const {
  auto view = [](const End *end) {
    return end ? PipeEndView{true, end->canRead, end->canWrite, end->messageRead, end->nowait, end->overlapped}
               : PipeEndView{};
  };
  // The client end's address serves as its identity in the view; a missing end is shown with every
  // flag false.
  for (const auto &instance : instances_)
    visit({instance.get(), static_cast<uint32_t>(instance->state), instance->client, view(instance->server),
           view(instance->client), instance->quotaToServer, instance->quotaToClient, MessageType(*instance)});
}

const void *NamedPipes::InstanceOf(const Object *object, bool *server) const {
  const End *end = EndOf(object);
  if (!end) return nullptr;
  *server = end->server;
  return end->instance;
}

void NamedPipes::Record(const char *what, const Instance &instance, size_t bytes) {
  recorder_.Record(Ring::Pipes, std::string(what) + " " + (instance.pipe ? ToUtf8(instance.pipe->name) : "(closed)") +
                                    " " + std::to_string(bytes) + " bytes");
}

uint32_t NamedPipes::CreateInstance(const std::u16string &name, const PipeParams &params, std::vector<uint8_t> acl,
                                    const UserToken &creator, Object *object) {
  std::u16string key = PipeNameKey(name);
  if (key.empty()) return ERROR_INVALID_NAME;
  // The duplex bits give the direction: INBOUND lets the server read and OUTBOUND lets it write.
  // With neither bit set the call is rejected.
  uint32_t access = params.openMode & PIPE_ACCESS_DUPLEX;
  bool byteType = !(params.pipeMode & PIPE_TYPE_MESSAGE);
  // Byte-type pipes cannot be read in message mode.
  if (access == 0 || params.maxInstances == 0 || params.maxInstances > PIPE_UNLIMITED_INSTANCES ||
      (byteType && (params.pipeMode & PIPE_READMODE_MESSAGE)))
    return ERROR_INVALID_PARAMETER;
  auto &pipe = pipes_[key];
  if (pipe) {
    // A later instance must keep the first one's direction and respects its maxInstances. The
    // pipe's params, name and ACL come only from the first instance.
    if (params.openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) return ERROR_ACCESS_DENIED;
    if ((pipe->params.openMode & PIPE_ACCESS_DUPLEX) != access) return ERROR_ACCESS_DENIED;
    if (pipe->instances.size() >= pipe->params.maxInstances) return ERROR_PIPE_BUSY;
  } else {
    pipe = std::make_unique<Pipe>();
    pipe->name = name;
    pipe->params = params;
    pipe->acl = acl.empty() ? DefaultPipeAcl(creator) : std::move(acl);
  }
  auto instance = std::make_unique<Instance>();
  instance->pipe = pipe.get();
  // inBufferSize bounds client-to-server data, and outBufferSize bounds server-to-client data.
  instance->quotaToServer = QuotaOf(params.inBufferSize);
  instance->quotaToClient = QuotaOf(params.outBufferSize);
  auto end =
      std::make_unique<End>(End{instance.get(), true, (access & PIPE_ACCESS_INBOUND) != 0,
                                (access & PIPE_ACCESS_OUTBOUND) != 0, (params.openMode & WRITE_DAC) != 0,
                                (params.pipeMode & PIPE_READMODE_MESSAGE) != 0, (params.pipeMode & PIPE_NOWAIT) != 0,
                                (params.openMode & FILE_FLAG_OVERLAPPED) != 0});
  instance->server = end.get();
  pipe->instances.push_back(instance.get());
  Record("instance", *instance, pipe->instances.size());
  ends_[object] = std::move(end);
  instances_.push_back(std::move(instance));
  // The new instance is listening, so WaitNamed callers on this name are completed now.
  ReleaseWaiters(key);
  return 0;
}

uint32_t NamedPipes::OpenClient(const std::u16string &name, uint32_t access, uint32_t qualityOfService, bool overlapped,
                                const UserToken &caller, Object *object) {
  std::u16string key = PipeNameKey(name);
  auto found = key.empty() ? pipes_.end() : pipes_.find(key);
  if (found == pipes_.end()) return ERROR_FILE_NOT_FOUND;
  Pipe &pipe = *found->second;
  auto dacl = ParseAcl(pipe.acl.data(), pipe.acl.size());
  // A DACL that does not parse denies everyone.
  if (!dacl || !AccessAllowed(*dacl, caller, FileAccessOf(access))) {
    recorder_.Record(Ring::Pipes, "access denied " + ToUtf8(pipe.name) + " to " + caller.name);
    return ERROR_ACCESS_DENIED;
  }
  uint32_t serverAccess = pipe.params.openMode & PIPE_ACCESS_DUPLEX;
  bool wantsRead = access & (GENERIC_READ | GENERIC_ALL);
  bool wantsWrite = access & (GENERIC_WRITE | GENERIC_ALL);
  // A client that reads needs a server that writes (OUTBOUND), and the other way round.
  // GENERIC_ALL asks for both directions.
  if ((wantsRead && !(serverAccess & PIPE_ACCESS_OUTBOUND)) || (wantsWrite && !(serverAccess & PIPE_ACCESS_INBOUND)))
    return ERROR_ACCESS_DENIED;
  auto listening = std::find_if(pipe.instances.begin(), pipe.instances.end(),
                                [](const Instance *i) { return i->state == State::Listening; });
  // Instances are tried in creation order; with none listening the client gets ERROR_PIPE_BUSY
  // instead of waiting.
  if (listening == pipe.instances.end()) return ERROR_PIPE_BUSY;
  Instance &instance = **listening;
  auto end =
      std::make_unique<End>(End{&instance, false, wantsRead, wantsWrite, (access & WRITE_DAC) != 0, false, false, overlapped});
  instance.client = end.get();
  instance.state = State::Connected;
  ends_[object] = std::move(end);
  // Every Connect pending on this instance is completed with success.
  for (const PipeWaiter &to : instance.connects) Complete(to, 0);
  instance.connects.clear();
  Record("connect", instance, 0);
  recorder_.Record(Ring::Pipes, "client of " + ToUtf8(pipe.name) + ": " + caller.name + ", " +
                                    QualityOfServiceText(qualityOfService));
  return 0;
}

void NamedPipes::Connect(const Object *object, const PipeWaiter &to, bool noWait) {
  End *end = EndOf(object);
  if (!end) return Complete(to, ERROR_INVALID_HANDLE);
  if (!end->server) return Complete(to, ERROR_INVALID_FUNCTION);
  Instance &instance = *end->instance;
  switch (LinkOf(*end)) {
    case Link::Connected:
      return Complete(to, ERROR_PIPE_CONNECTED);
    case Link::Closing:
      return Complete(to, ERROR_NO_DATA);
    case Link::Disconnected:
      // A disconnected instance goes back to listening on Connect, so WaitNamed callers are
      // released as well.
      instance.state = State::Listening;
      ReleaseWaiters(PipeNameKey(instance.pipe->name));
      break;
    case Link::Listening:
      break;
  }
  // The instance stays listening either way; only this call returns at once with
  // ERROR_PIPE_LISTENING.
  if (end->nowait || noWait) return Complete(to, ERROR_PIPE_LISTENING);
  instance.connects.push_back(to);
}

uint32_t NamedPipes::Disconnect(const Object *object) {
  End *end = EndOf(object);
  if (!end) return ERROR_INVALID_HANDLE;
  if (!end->server) return ERROR_INVALID_FUNCTION;
  Link link = LinkOf(*end);
  if (link == Link::Listening) return ERROR_PIPE_LISTENING;
  if (link == Link::Disconnected) return ERROR_PIPE_NOT_CONNECTED;
  Instance &instance = *end->instance;
  // Detaches the client end so that it reports Disconnected, while the instance stays with its
  // server, which can Connect again.
  if (instance.client) instance.client->instance = nullptr;
  instance.client = nullptr;
  instance.state = State::Disconnected;
  Record("disconnect", instance, 0);
  return 0;
}

uint32_t NamedPipes::SetMode(const Object *object, uint32_t mode, uint32_t mask) {
  End *end = EndOf(object);
  if (!end) return ERROR_INVALID_HANDLE;
  if ((mode & ~(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) != 0) return ERROR_INVALID_PARAMETER;
  // A cut-off client end has no instance and accepts either read mode.
  bool messageType = end->instance ? MessageType(*end->instance) : true;
  // Example: mode and mask both PIPE_READMODE_MESSAGE on a byte-type pipe gives
  // ERROR_INVALID_PARAMETER and leaves both flags unchanged.
  if ((mask & PIPE_READMODE_MESSAGE) && (mode & PIPE_READMODE_MESSAGE) && !messageType) return ERROR_INVALID_PARAMETER;
  // Only bits set in mask are changed, so one call can switch read mode without touching nowait.
  if (mask & PIPE_READMODE_MESSAGE) end->messageRead = (mode & PIPE_READMODE_MESSAGE) != 0;
  if (mask & PIPE_NOWAIT) end->nowait = (mode & PIPE_NOWAIT) != 0;
  return 0;
}

void NamedPipes::WaitNamed(const std::u16string &name, const PipeWaiter &to) {
  std::u16string key = PipeNameKey(name);
  if (key.empty()) return Complete(to, ERROR_INVALID_NAME);
  auto found = pipes_.find(key);
  if (found == pipes_.end()) return Complete(to, ERROR_FILE_NOT_FOUND);
  for (const Instance *instance : found->second->instances)
    if (instance->state == State::Listening) return Complete(to, 0);
  // Waiters are queued by the folded name and complete when an instance listens, through
  // CreateInstance or Connect.
  waiters_[key].push_back(to);
  // A pipe in pipes_ always has an instance, because Close removes the pipe with its last one.
  Record("wait", *found->second->instances.front(), 0);
}

uint32_t NamedPipes::DefaultTimeout(const std::u16string &name, uint32_t &milliseconds) const {
  std::u16string key = PipeNameKey(name);
  if (key.empty()) return ERROR_INVALID_NAME;
  auto found = pipes_.find(key);
  if (found == pipes_.end()) return ERROR_FILE_NOT_FOUND;
  // Example: a first instance created with defaultTimeout 0 makes this return 50.
  milliseconds = found->second->params.defaultTimeout ? found->second->params.defaultTimeout : 50;
  return 0;
}

// Waiters are released by a listening instance, also one of a pipe created
// after they began to wait.
void NamedPipes::ReleaseWaiters(const std::u16string &key) {
  auto found = waiters_.find(key);
  if (found == waiters_.end()) return;
  for (const PipeWaiter &to : found->second) Complete(to, 0);
  waiters_.erase(found);
}

uint32_t NamedPipes::GetSecurity(const Object *object, std::vector<uint8_t> &acl) const {
  End *end = EndOf(object);
  if (!end) return ERROR_INVALID_HANDLE;
  // An end whose server closed, or a cut-off client end, can no longer reach the pipe's DACL.
  if (!end->instance || !end->instance->pipe) return ERROR_PIPE_NOT_CONNECTED;
  acl = end->instance->pipe->acl;
  return 0;
}

uint32_t NamedPipes::SetSecurity(const Object *object, std::vector<uint8_t> acl) {
  End *end = EndOf(object);
  if (!end) return ERROR_INVALID_HANDLE;
  // Only ends opened with WRITE_DAC may change the DACL. The DACL is shared by all instances and
  // checked by later OpenClient calls.
  if (!end->writeDac) return ERROR_ACCESS_DENIED;
  if (!end->instance || !end->instance->pipe) return ERROR_PIPE_NOT_CONNECTED;
  end->instance->pipe->acl = std::move(acl);
  Record("security", *end->instance, end->instance->pipe->acl.size());
  return 0;
}

void NamedPipes::FreeInstanceIfUnused(Instance *instance) {
  // The instance is freed only when neither end refers to it, so a lone remaining end never points
  // to freed memory.
  if (instance->server || instance->client) return;
  instances_.erase(std::find_if(instances_.begin(), instances_.end(),
                                [&](const std::unique_ptr<Instance> &i) { return i.get() == instance; }));
}

void NamedPipes::Close(const Object *object) {
  auto found = ends_.find(object);
  if (found == ends_.end()) return;
  End *end = found->second.get();
  Instance *instance = end->instance;
  if (instance) {
    Record("close", *instance, 0);
    if (end->server) {
      // Connects pending on the closed server end are completed with ERROR_OPERATION_ABORTED.
      for (const PipeWaiter &to : instance->connects) Complete(to, ERROR_OPERATION_ABORTED);
      instance->connects.clear();
      instance->server = nullptr;
      Pipe *pipe = instance->pipe;
      pipe->instances.erase(std::find(pipe->instances.begin(), pipe->instances.end(), instance));
      instance->pipe = nullptr;
      // Once its last server end closes, the name can be created afresh; its WaitNamed waiters
      // stay queued for that new pipe.
      if (pipe->instances.empty()) pipes_.erase(PipeNameKey(pipe->name));
    } else {
      // The server end sees Closing until it disconnects.
      instance->client = nullptr;
    }
    FreeInstanceIfUnused(instance);
  }
  ends_.erase(found);
}

void NamedPipes::Cancel(int fd, uint32_t sequence, uint32_t error) {
  auto match = [&](const PipeWaiter &to) { return to.fd == fd && to.sequence == sequence; };
  PipeWaiter found{};
  for (auto &instance : instances_)
    if (TakeFirst(instance->connects, match, found)) return Complete(found, error);
  for (auto &[key, list] : waiters_)
    if (TakeFirst(list, match, found)) return Complete(found, error);
}

void NamedPipes::DropChannel(int fd) {
  // These requests are removed without completions, because their channel is gone.
  for (auto &instance : instances_) EraseChannel(instance->connects, fd);
  for (auto &[key, list] : waiters_) EraseChannel(list, fd);
}

}  // namespace machine
