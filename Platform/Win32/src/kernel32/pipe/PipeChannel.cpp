#include "PipeChannel.h"

#include <errhandlingapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <map>
#include <memory>
#include <string>

#include <poll.h>
#include <unistd.h>

#include <machine/Channel.h>
#include <machine/Futex.h>
#include <machine/Messages.h>
#include <machine/PipeMessages.h>

#include "MachineLink.h"

namespace win32 {

using namespace machine;

namespace {

// Answers kept for nested calls at most; more means a daemon that answers
// what nobody asked.
constexpr size_t kMostEarlyAnswers = 64;

// How many CallServing waits of this thread are serving now: their channel
// must outlive a call that failed inside them.
thread_local int servingDepth = 0;

class ThreadChannel {
 public:
  ThreadChannel(int fd, std::string root) : fd_(fd), root_(std::move(root)) {}
  ~ThreadChannel() { close(fd_); }
  ThreadChannel(const ThreadChannel &) = delete;
  ThreadChannel &operator=(const ThreadChannel &) = delete;

  const std::string &root() const { return root_; }
  bool Call(const void *request, size_t bytes, std::vector<uint8_t> &reply, DWORD timeoutMs, int cancelFd);
  bool CallServing(const void *request, size_t bytes, std::vector<uint8_t> &reply, int wakeFd, void (*serve)(void *),
                   void *context);

 private:
  bool Send(const void *request, size_t bytes, uint32_t *sequence);
  // The next answer, waiting at most until deadlineNs (-1: no limit) and
  // while cancelFd (-1: none) is not readable; 0 on time-out, 2 on cancel,
  // -1 when the daemon is gone.
  int Receive(std::vector<uint8_t> &reply, int64_t deadlineNs, int cancelFd = -1);

  // The answer to request `sequence`, as Receive; answers to other
  // requests (made while this one was served) are kept for their callers.
  int Await(uint32_t sequence, std::vector<uint8_t> &reply, int64_t deadlineNs, int cancelFd);

  int fd_;
  std::string root_;
  uint32_t sequence_ = 0;
  std::map<uint32_t, std::vector<uint8_t>> early_;  // answers by sequence, not yet awaited
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kMaxMessage);
};

bool ThreadChannel::Send(const void *request, size_t bytes, uint32_t *sequence) {
  auto *header = static_cast<MessageHeader *>(const_cast<void *>(request));
  header->sequence = *sequence = ++sequence_;
  header->size = static_cast<uint32_t>(bytes);
  return SendPacket(fd_, request, bytes);
}

int ThreadChannel::Receive(std::vector<uint8_t> &reply, int64_t deadlineNs, int cancelFd) {
  for (;;) {
    if (deadlineNs >= 0 || cancelFd >= 0) {
      int64_t left = deadlineNs < 0 ? -1 : deadlineNs - MonotonicNowNs();
      if (deadlineNs >= 0 && left <= 0) return 0;
      pollfd entries[] = {{fd_, POLLIN, 0}, {cancelFd, POLLIN, 0}};
      int timeout = left < 0 ? -1 : static_cast<int>((left + 999999) / 1000000);
      if (poll(entries, cancelFd >= 0 ? 2 : 1, timeout) <= 0) continue;
      if (!(entries[0].revents & (POLLIN | POLLHUP | POLLERR))) return 2;
    }
    long got = ReceivePacket(fd_, buffer_.data(), buffer_.size());
    if (got < static_cast<long>(sizeof(ReplyHeader))) return -1;
    reply.assign(buffer_.begin(), buffer_.begin() + got);
    return 1;
  }
}

int ThreadChannel::Await(uint32_t sequence, std::vector<uint8_t> &reply, int64_t deadlineNs, int cancelFd) {
  for (;;) {
    if (auto early = early_.find(sequence); early != early_.end()) {
      reply = std::move(early->second);
      early_.erase(early);
      return 1;
    }
    const int got = Receive(reply, deadlineNs, cancelFd);
    if (got != 1) return got;
    const uint32_t answered = reinterpret_cast<const MessageHeader *>(reply.data())->sequence;
    if (answered == sequence || early_.size() >= kMostEarlyAnswers) return 1;
    early_[answered] = std::move(reply);
  }
}

bool ThreadChannel::CallServing(const void *request, size_t bytes, std::vector<uint8_t> &reply, int wakeFd,
                                void (*serve)(void *), void *context) {
  uint32_t sequence = 0;
  if (!Send(request, bytes, &sequence)) return false;
  for (;;) {
    const int got = Await(sequence, reply, -1, wakeFd);
    if (got != 2) return got == 1 && reinterpret_cast<const MessageHeader *>(reply.data())->sequence == sequence;
    uint64_t count = 0;
    if (read(wakeFd, &count, sizeof count) < 0) {
      // Drained by a call that serve made itself; nothing to do.
    }
    ++servingDepth;
    serve(context);
    --servingDepth;
  }
}

bool ThreadChannel::Call(const void *request, size_t bytes, std::vector<uint8_t> &reply, DWORD timeoutMs,
                         int cancelFd) {
  uint32_t sequence = 0;
  if (!Send(request, bytes, &sequence)) return false;
  int64_t deadline = timeoutMs == INFINITE ? -1 : MonotonicNowNs() + int64_t{timeoutMs} * 1000000;
  int got = Await(sequence, reply, deadline, cancelFd);
  if (got == 0 || got == 2) {
    // The answer to the request comes before the cancel's own.
    PipeCancelRequest cancel{HeaderFor<PipeCancelRequest>(Op::PipeCancel), sequence,
                             got == 0 ? uint32_t{ERROR_SEM_TIMEOUT} : uint32_t{ERROR_OPERATION_ABORTED}};
    uint32_t cancelSequence = 0;
    std::vector<uint8_t> cancelled;
    if (!Send(&cancel, sizeof(cancel), &cancelSequence) || Receive(reply, -1) != 1 || Receive(cancelled, -1) != 1)
      return false;
    got = 1;
  }
  return got == 1 && reinterpret_cast<const MessageHeader *>(reply.data())->sequence == sequence;
}

thread_local std::unique_ptr<ThreadChannel> threadChannel;

// After a failed call: a daemon that went away (a machine that was stopped)
// is not asked again on this thread's stale connection.
void DropChannel() {
  if (servingDepth == 0) threadChannel.reset();
}

ThreadChannel *ChannelForThisThread() {
  std::string root = MachineLink::Get().systemRoot();
  if (root.empty()) return nullptr;
  if (threadChannel && threadChannel->root() == root) return threadChannel.get();
  threadChannel.reset();
  int fd = Channel::ConnectToRoot(root.c_str());
  if (fd < 0) return nullptr;
  auto channel = std::make_unique<ThreadChannel>(fd, root);
  EmptyRequest open{HeaderFor<EmptyRequest>(Op::OpenIoChannel)};
  std::vector<uint8_t> reply;
  if (!channel->Call(&open, sizeof(open), reply, INFINITE, -1) ||
      reinterpret_cast<const ReplyHeader *>(reply.data())->error != 0)
    return nullptr;
  threadChannel = std::move(channel);
  return threadChannel.get();
}

}  // namespace

bool CallOnThreadChannelServing(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error,
                                int wakeFd, void (*serve)(void *), void *context) {
  ThreadChannel *channel = ChannelForThisThread();
  if (!channel || !channel->CallServing(request, bytes, reply, wakeFd, serve, context)) {
    DropChannel();
    Trace("pipe", "no machine to carry the request");
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  *error = reinterpret_cast<const ReplyHeader *>(reply.data())->error;
  return true;
}

bool CallOnThreadChannel(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *error,
                         DWORD timeoutMs, int cancelFd) {
  ThreadChannel *channel = ChannelForThisThread();
  if (!channel || !channel->Call(request, bytes, reply, timeoutMs, cancelFd)) {
    DropChannel();
    Trace("pipe", "no machine to carry the request");
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  *error = reinterpret_cast<const ReplyHeader *>(reply.data())->error;
  return true;
}

}  // namespace win32
