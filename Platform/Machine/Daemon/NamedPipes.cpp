#include "NamedPipes.h"

#include <algorithm>

#include <fileapi.h>
#include <namedpipeapi.h>
#include <winerror.h>

#include <machine/Text.h>

namespace machine {

namespace {

constexpr std::u16string_view kPipePrefix = u"\\\\.\\PIPE\\";
// A buffer size of 0 asks for the default, which is one page here.
constexpr uint32_t kDefaultQuota = 4096;

uint32_t QuotaOf(uint32_t bufferSize) { return bufferSize ? bufferSize : kDefaultQuota; }

const PipeWaiter &WaiterOf(const PipeWaiter &waiter) { return waiter; }
template <typename Entry>
const PipeWaiter &WaiterOf(const Entry &entry) {
  return entry.to;
}

// Removes the first entry whose waiter matches and gives its waiter.
template <typename List, typename Match>
bool TakeFirst(List &list, Match match, PipeWaiter &found) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto &entry) { return match(WaiterOf(entry)); });
  if (it == list.end()) return false;
  found = WaiterOf(*it);
  list.erase(it);
  return true;
}

template <typename List>
void EraseChannel(List &list, int fd) {
  std::erase_if(list, [fd](const auto &entry) { return WaiterOf(entry).fd == fd; });
}

}  // namespace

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
  if (!end.server) {
    if (!instance) return Link::Disconnected;
    return instance->server ? Link::Connected : Link::Closing;
  }
  switch (instance->state) {
    case State::Listening:
      return Link::Listening;
    case State::Disconnected:
      return Link::Disconnected;
    default:
      return instance->client ? Link::Connected : Link::Closing;
  }
}

uint32_t NamedPipes::LinkError(Link link, uint32_t closingError) {
  switch (link) {
    case Link::Listening:
      return ERROR_PIPE_LISTENING;
    case Link::Disconnected:
      return ERROR_PIPE_NOT_CONNECTED;
    case Link::Closing:
      return closingError;
    default:
      return 0;
  }
}

NamedPipes::Direction &NamedPipes::Incoming(End &end) {
  return end.server ? end.instance->toServer : end.instance->toClient;
}

NamedPipes::Direction &NamedPipes::Outgoing(End &end) {
  return end.server ? end.instance->toClient : end.instance->toServer;
}

bool NamedPipes::MessageType(const Instance &instance) {
  return (instance.pipe ? instance.pipe->params.pipeMode : 0) & PIPE_TYPE_MESSAGE;
}

void NamedPipes::Complete(const PipeWaiter &to, uint32_t error, uint32_t count, std::vector<uint8_t> data) {
  completions_.push_back({to, error, count, std::move(data)});
}

std::vector<PipeCompletion> NamedPipes::TakeCompletions() { return std::move(completions_); }

void NamedPipes::ForEachInstance(const std::function<void(const PipeInstanceView &)> &visit) const {
  auto view = [](const End *end) {
    return end ? PipeEndView{true, end->canRead, end->canWrite, end->messageRead, end->nowait} : PipeEndView{};
  };
  for (const auto &instance : instances_)
    visit({instance.get(), static_cast<uint32_t>(instance->state), instance->client, view(instance->server),
           view(instance->client), static_cast<uint32_t>(instance->toServer.quota),
           static_cast<uint32_t>(instance->toClient.quota), MessageType(*instance)});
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

uint32_t NamedPipes::CreateInstance(const std::u16string &name, const PipeParams &params, Object *object) {
  std::u16string key = PipeNameKey(name);
  if (key.empty()) return ERROR_INVALID_NAME;
  uint32_t access = params.openMode & PIPE_ACCESS_DUPLEX;
  bool byteType = !(params.pipeMode & PIPE_TYPE_MESSAGE);
  if (access == 0 || params.maxInstances == 0 || params.maxInstances > PIPE_UNLIMITED_INSTANCES ||
      (byteType && (params.pipeMode & PIPE_READMODE_MESSAGE)))
    return ERROR_INVALID_PARAMETER;
  auto &pipe = pipes_[key];
  if (pipe) {
    if (params.openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) return ERROR_ACCESS_DENIED;
    if ((pipe->params.openMode & PIPE_ACCESS_DUPLEX) != access) return ERROR_ACCESS_DENIED;
    if (pipe->instances.size() >= pipe->params.maxInstances) return ERROR_PIPE_BUSY;
  } else {
    pipe = std::make_unique<Pipe>();
    pipe->name = name;
    pipe->params = params;
  }
  auto instance = std::make_unique<Instance>();
  instance->pipe = pipe.get();
  instance->toServer.quota = QuotaOf(params.inBufferSize);
  instance->toClient.quota = QuotaOf(params.outBufferSize);
  auto end =
      std::make_unique<End>(End{instance.get(), true, (access & PIPE_ACCESS_INBOUND) != 0,
                                (access & PIPE_ACCESS_OUTBOUND) != 0, (params.openMode & WRITE_DAC) != 0,
                                (params.pipeMode & PIPE_READMODE_MESSAGE) != 0, (params.pipeMode & PIPE_NOWAIT) != 0});
  instance->server = end.get();
  pipe->instances.push_back(instance.get());
  Record("instance", *instance, pipe->instances.size());
  ends_[object] = std::move(end);
  instances_.push_back(std::move(instance));
  ReleaseWaiters(key);
  return 0;
}

uint32_t NamedPipes::OpenClient(const std::u16string &name, uint32_t access, Object *object) {
  std::u16string key = PipeNameKey(name);
  auto found = key.empty() ? pipes_.end() : pipes_.find(key);
  if (found == pipes_.end()) return ERROR_FILE_NOT_FOUND;
  Pipe &pipe = *found->second;
  uint32_t serverAccess = pipe.params.openMode & PIPE_ACCESS_DUPLEX;
  bool wantsRead = access & (GENERIC_READ | GENERIC_ALL);
  bool wantsWrite = access & (GENERIC_WRITE | GENERIC_ALL);
  if ((wantsRead && !(serverAccess & PIPE_ACCESS_OUTBOUND)) || (wantsWrite && !(serverAccess & PIPE_ACCESS_INBOUND)))
    return ERROR_ACCESS_DENIED;
  auto listening = std::find_if(pipe.instances.begin(), pipe.instances.end(),
                                [](const Instance *i) { return i->state == State::Listening; });
  if (listening == pipe.instances.end()) return ERROR_PIPE_BUSY;
  Instance &instance = **listening;
  auto end =
      std::make_unique<End>(End{&instance, false, wantsRead, wantsWrite, (access & WRITE_DAC) != 0, false, false});
  instance.client = end.get();
  instance.state = State::Connected;
  ends_[object] = std::move(end);
  for (const PipeWaiter &to : instance.connects) Complete(to, 0);
  instance.connects.clear();
  Record("connect", instance, 0);
  return 0;
}

void NamedPipes::Enqueue(Direction &direction, std::vector<uint8_t> data) {
  direction.queued += data.size();
  direction.messages.push_back({std::move(data), 0});
}

// Message read mode takes one message (or its first part, keeping the rest);
// byte read mode takes bytes across message boundaries.
void NamedPipes::Deliver(Direction &direction, bool messageRead, const PendingRead &read) {
  std::vector<uint8_t> out;
  uint32_t error = 0;
  while (!direction.messages.empty()) {
    Message &front = direction.messages.front();
    size_t take = std::min<size_t>(front.Left(), read.maxBytes - out.size());
    out.insert(out.end(), front.bytes.begin() + front.offset, front.bytes.begin() + front.offset + take);
    front.offset += take;
    direction.queued -= take;
    bool whole = front.Left() == 0;
    if (whole) direction.messages.pop_front();
    if (messageRead) {
      if (!whole) error = ERROR_MORE_DATA;
      break;
    }
    if (out.size() == read.maxBytes) break;
  }
  uint32_t count = static_cast<uint32_t>(out.size());
  Complete(read.to, error, count, std::move(out));
}

void NamedPipes::Pump(Instance &instance, bool towardsServer) {
  Direction &direction = towardsServer ? instance.toServer : instance.toClient;
  End *reader = towardsServer ? instance.server : instance.client;
  for (bool progressed = true; progressed;) {
    progressed = false;
    while (reader && !direction.reads.empty() && !direction.messages.empty()) {
      PendingRead read = direction.reads.front();
      direction.reads.pop_front();
      Deliver(direction, reader->messageRead, read);
      Record("read", instance, 0);
      progressed = true;
    }
    while (!direction.writes.empty()) {
      PendingWrite &write = direction.writes.front();
      bool fits =
          direction.queued == 0 || direction.queued + write.data.size() <= direction.quota || !direction.reads.empty();
      if (!fits) break;
      uint32_t count = static_cast<uint32_t>(write.data.size());
      PipeWaiter to = write.to;
      Enqueue(direction, std::move(write.data));
      direction.writes.pop_front();
      Complete(to, 0, count);
      progressed = true;
    }
  }
  if (direction.messages.empty() && direction.writes.empty()) {
    for (const PipeWaiter &to : direction.flushes) Complete(to, 0);
    direction.flushes.clear();
  }
}

void NamedPipes::Read(const Object *object, uint32_t maxBytes, const PipeWaiter &to) {
  End *end = EndOf(object);
  if (!end) return Complete(to, ERROR_INVALID_HANDLE);
  if (!end->canRead) return Complete(to, ERROR_ACCESS_DENIED);
  // A closing pipe still gives what was queued before the close.
  Link link = LinkOf(*end);
  if (uint32_t error = LinkError(link, 0)) return Complete(to, error);
  Direction &in = Incoming(*end);
  if (!in.messages.empty()) {
    Deliver(in, end->messageRead, {to, maxBytes});
    Record("read", *end->instance, 0);
    return Pump(*end->instance, end->server);
  }
  if (link == Link::Closing) return Complete(to, ERROR_BROKEN_PIPE);
  if (end->nowait) return Complete(to, ERROR_NO_DATA);
  in.reads.push_back({to, maxBytes});
  // A writer that waited for room may now go straight to this read.
  Pump(*end->instance, end->server);
}

void NamedPipes::Write(const Object *object, std::vector<uint8_t> data, const PipeWaiter &to) {
  End *end = EndOf(object);
  if (!end) return Complete(to, ERROR_INVALID_HANDLE);
  if (!end->canWrite) return Complete(to, ERROR_ACCESS_DENIED);
  // Writing to a pipe whose peer closed answers as Windows does for a
  // closing pipe.
  if (uint32_t error = LinkError(LinkOf(*end), ERROR_NO_DATA)) return Complete(to, error);
  Instance &instance = *end->instance;
  Direction &out = Outgoing(*end);
  bool messageType = MessageType(instance);
  if (data.empty() && !messageType) return Complete(to, 0, 0);
  Record("write", instance, data.size());
  uint32_t count = static_cast<uint32_t>(data.size());
  bool fits = out.writes.empty() &&
              (out.queued + data.size() <= out.quota || !out.reads.empty() || (!end->nowait && out.queued == 0));
  if (fits) {
    // The waiting reader is answered before the writer: its wake is on the
    // path of a request and its reply.
    Enqueue(out, std::move(data));
    Pump(instance, !end->server);
    return Complete(to, 0, count);
  }
  if (end->nowait) {
    // A message that does not fit is not written at all; a byte stream takes
    // what fits.
    size_t room = out.quota > out.queued ? out.quota - out.queued : 0;
    if (messageType || room == 0 || !out.writes.empty()) return Complete(to, 0, 0);
    data.resize(room);
    Enqueue(out, std::move(data));
    Complete(to, 0, static_cast<uint32_t>(room));
  } else {
    out.writes.push_back({to, std::move(data)});
  }
  Pump(instance, !end->server);
}

void NamedPipes::Connect(const Object *object, const PipeWaiter &to) {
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
      instance.state = State::Listening;
      ReleaseWaiters(PipeNameKey(instance.pipe->name));
      break;
    case Link::Listening:
      break;
  }
  if (end->nowait) return Complete(to, ERROR_PIPE_LISTENING);
  instance.connects.push_back(to);
}

void NamedPipes::Fail(Direction &direction, uint32_t readError, uint32_t writeError) {
  for (const PendingRead &read : direction.reads) Complete(read.to, readError);
  for (const PendingWrite &write : direction.writes) Complete(write.to, writeError);
  direction.reads.clear();
  direction.writes.clear();
}

uint32_t NamedPipes::Disconnect(const Object *object) {
  End *end = EndOf(object);
  if (!end) return ERROR_INVALID_HANDLE;
  if (!end->server) return ERROR_INVALID_FUNCTION;
  Link link = LinkOf(*end);
  if (link == Link::Listening) return ERROR_PIPE_LISTENING;
  if (link == Link::Disconnected) return ERROR_PIPE_NOT_CONNECTED;
  Instance &instance = *end->instance;
  for (Direction *direction : {&instance.toServer, &instance.toClient}) {
    Fail(*direction, ERROR_PIPE_NOT_CONNECTED, ERROR_PIPE_NOT_CONNECTED);
    for (const PipeWaiter &to : direction->flushes) Complete(to, ERROR_PIPE_NOT_CONNECTED);
    direction->flushes.clear();
    direction->messages.clear();
    direction->queued = 0;
  }
  if (instance.client) instance.client->instance = nullptr;
  instance.client = nullptr;
  instance.state = State::Disconnected;
  Record("disconnect", instance, 0);
  return 0;
}

void NamedPipes::Flush(const Object *object, const PipeWaiter &to) {
  End *end = EndOf(object);
  if (!end) return Complete(to, ERROR_INVALID_HANDLE);
  if (uint32_t error = LinkError(LinkOf(*end), ERROR_BROKEN_PIPE)) return Complete(to, error);
  Direction &out = Outgoing(*end);
  if (out.messages.empty() && out.writes.empty()) return Complete(to, 0);
  out.flushes.push_back(to);
}

uint32_t NamedPipes::SetMode(const Object *object, uint32_t mode, uint32_t mask) {
  End *end = EndOf(object);
  if (!end) return ERROR_INVALID_HANDLE;
  if ((mode & ~(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) != 0) return ERROR_INVALID_PARAMETER;
  bool messageType = end->instance ? MessageType(*end->instance) : true;
  if ((mask & PIPE_READMODE_MESSAGE) && (mode & PIPE_READMODE_MESSAGE) && !messageType) return ERROR_INVALID_PARAMETER;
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
  waiters_[key].push_back(to);
}

uint32_t NamedPipes::DefaultTimeout(const std::u16string &name, uint32_t &milliseconds) const {
  std::u16string key = PipeNameKey(name);
  if (key.empty()) return ERROR_INVALID_NAME;
  auto found = pipes_.find(key);
  if (found == pipes_.end()) return ERROR_FILE_NOT_FOUND;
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
  if (!end->instance || !end->instance->pipe) return ERROR_PIPE_NOT_CONNECTED;
  acl = end->instance->pipe->acl;
  return 0;
}

uint32_t NamedPipes::SetSecurity(const Object *object, std::vector<uint8_t> acl) {
  End *end = EndOf(object);
  if (!end) return ERROR_INVALID_HANDLE;
  if (!end->writeDac) return ERROR_ACCESS_DENIED;
  if (!end->instance || !end->instance->pipe) return ERROR_PIPE_NOT_CONNECTED;
  end->instance->pipe->acl = std::move(acl);
  Record("security", *end->instance, end->instance->pipe->acl.size());
  return 0;
}

void NamedPipes::FreeInstanceIfUnused(Instance *instance) {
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
    Direction &in = Incoming(*end);
    Direction &out = Outgoing(*end);
    // This end's own requests still pending (another thread of its process)
    // end as aborted; the peer's reads see the pipe broken once the data
    // already queued for them is read, its writes see it closing.
    for (const PendingRead &read : in.reads) Complete(read.to, ERROR_OPERATION_ABORTED);
    in.reads.clear();
    for (const PendingWrite &write : out.writes) Complete(write.to, ERROR_OPERATION_ABORTED);
    out.writes.clear();
    for (const PipeWaiter &to : out.flushes) Complete(to, ERROR_OPERATION_ABORTED);
    out.flushes.clear();
    for (const PendingWrite &write : in.writes) Complete(write.to, ERROR_NO_DATA);
    in.writes.clear();
    for (const PipeWaiter &to : in.flushes) Complete(to, 0);
    in.flushes.clear();
    in.messages.clear();
    in.queued = 0;
    for (const PendingRead &read : out.reads) Complete(read.to, ERROR_BROKEN_PIPE);
    out.reads.clear();
    Record("close", *instance, 0);
    if (end->server) {
      for (const PipeWaiter &to : instance->connects) Complete(to, ERROR_OPERATION_ABORTED);
      instance->connects.clear();
      instance->server = nullptr;
      Pipe *pipe = instance->pipe;
      pipe->instances.erase(std::find(pipe->instances.begin(), pipe->instances.end(), instance));
      instance->pipe = nullptr;
      if (pipe->instances.empty()) pipes_.erase(PipeNameKey(pipe->name));
    } else {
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
    for (Direction *direction : {&instance->toServer, &instance->toClient})
      if (TakeFirst(direction->reads, match, found) || TakeFirst(direction->writes, match, found) ||
          TakeFirst(direction->flushes, match, found))
        return Complete(found, error);
  for (auto &instance : instances_)
    if (TakeFirst(instance->connects, match, found)) return Complete(found, error);
  for (auto &[key, list] : waiters_)
    if (TakeFirst(list, match, found)) return Complete(found, error);
}

void NamedPipes::DropChannel(int fd) {
  for (auto &instance : instances_) {
    for (Direction *direction : {&instance->toServer, &instance->toClient}) {
      EraseChannel(direction->reads, fd);
      EraseChannel(direction->writes, fd);
      EraseChannel(direction->flushes, fd);
    }
    EraseChannel(instance->connects, fd);
  }
  for (auto &[key, list] : waiters_) EraseChannel(list, fd);
}

}  // namespace machine
