// The machine's clipboard: one for every process (ClipboardMessages.h),
// kept on the loop thread. Programs only: a tool has no thread to hold it.
// Data over one message's worth comes and goes in a memory file; the
// recorder's clipboard ring keeps opens, closes, empties, sets and owner
// changes.
#include <cstdio>
#include <optional>
#include <vector>

#include <unistd.h>

#include <machine/ClipboardFile.h>
#include <machine/ClipboardMessages.h>
#include <machine/ClipboardStore.h>
#include <winerror.h>

#include "Daemon.h"

namespace machine {

namespace {

// Each handler but Query first resolves the caller's process and returns at once when ProcessOf
// has already failed the reply. It then lets ClipboardStore decide and turns a nonzero result from
// it into the reply's error, and it records successful changes in the clipboard ring. The instance
// lives in a shared_ptr that every registered route holds.
class ClipboardService {
 public:
  explicit ClipboardService(Daemon &daemon) : daemon_(daemon) {
    // The owner is read before and after ForgetProcess, so the ring gets a line only when
    // forgetting the ending process changed the owner.
    daemon.processes().OnRundown([this](ProcessRecord *record) {
      uint64_t owner = store_.owner();
      store_.ForgetProcess(record->processId);
      if (owner != store_.owner()) Record("owner gone with process " + std::to_string(record->processId));
    });
  }

  void Open(const Request &request, Reply &reply) {
    const auto &body = request.As<ClipboardOpenRequest>();
    uint32_t process = ProcessOf(request, reply);
    if (process == 0) return;
    uint32_t error = store_.Open(process, body.threadId, body.owner);
    // Refused opens are recorded too; the store's error goes to the reply after the line is
    // written.
    Record(Caller(process, body.threadId) + (error ? " open refused" : " open, window " + Hex(body.owner)));
    if (error) reply.Fail(error);
  }

  void Close(const Request &request, Reply &reply) {
    const auto &body = request.As<ClipboardThreadRequest>();
    uint32_t process = ProcessOf(request, reply);
    if (process == 0) return;
    // Only a successful close is recorded, with the sequence number the store holds after it.
    if (uint32_t error = store_.Close(process, body.threadId)) return reply.Fail(error);
    Record(Caller(process, body.threadId) + " close, sequence " + std::to_string(store_.sequence()));
  }

  void Empty(const Request &request, Reply &reply) {
    const auto &body = request.As<ClipboardThreadRequest>();
    uint32_t process = ProcessOf(request, reply);
    if (process == 0) return;
    uint64_t previous = 0;
    // The store fills previous with the owner it replaced, and the caller gets it in the reply.
    if (uint32_t error = store_.Empty(process, body.threadId, &previous)) return reply.Fail(error);
    reply.Start<ClipboardEmptyReply>(Op::ClipboardEmpty).previousOwner = previous;
    Record(Caller(process, body.threadId) + " empty: owner " + Hex(previous) + " -> " + Hex(store_.owner()));
  }

  void Set(const Request &request, Reply &reply) {
    const auto &body = request.As<ClipboardSetRequest>();
    uint32_t process = ProcessOf(request, reply);
    if (process == 0) return;
    std::optional<std::vector<uint8_t>> data;
    // Data is expected only for a non-delayed set; a delayed one keeps data empty and must be the
    // bare body with dataBytes 0.
    if (!(body.flags & kClipboardDelayed)) {
      // The claimed size is checked before anything is read, so an oversized set fails without
      // receiving its data.
      if (body.dataBytes > kMaxClipboardDataBytes) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
      data.emplace();
      if (!Receive(request, body.dataBytes, *data)) return reply.Fail(ERROR_INVALID_PARAMETER);
    } else if (body.dataBytes != 0 || request.size != sizeof(body)) {
      return reply.Fail(ERROR_INVALID_PARAMETER);
    }
    // A delayed format reaches the store as nullopt rather than as an empty vector.
    if (uint32_t error = store_.Set(process, body.threadId, body.format, std::move(data))) return reply.Fail(error);
    // snprintf cuts the line to the 96-byte buffer if the text is longer.
    char line[96];
    std::snprintf(line, sizeof line, " set format %#x: %s", body.format,
                  body.flags & kClipboardDelayed ? "delayed" : (std::to_string(body.dataBytes) + " bytes").c_str());
    Record(Caller(process, body.threadId) + line);
  }

  void Get(const Request &request, Reply &reply) {
    const auto &body = request.As<ClipboardGetRequest>();
    uint32_t process = ProcessOf(request, reply);
    if (process == 0) return;
    const std::vector<uint8_t> *data = nullptr;
    if (uint32_t error = store_.Get(process, body.threadId, body.format, &data)) return reply.Fail(error);
    // dataBytes is set before the inline-or-file choice, so the caller learns the size either way.
    reply.Start<ClipboardGetReply>(Op::ClipboardGet).dataBytes = data->size();
    if (data->size() <= kMaxClipboardInlineBytes) return reply.Append(data->data(), data->size());
    int fd = ClipboardFileOf(*data);
    if (fd < 0) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
    reply.passFd = fd;
    // The close is posted rather than done here, so the descriptor is still open when Dispatch
    // sends the reply that passes it.
    daemon_.Post([fd] { close(fd); });
  }

  void Query(const Request &request, Reply &reply) {
    const auto &body = request.As<ClipboardQueryRequest>();
    auto &answer = reply.Start<ClipboardQueryReply>(Op::ClipboardQuery);
    // Format 0 is never available. Query skips ProcessOf, so tools may ask too.
    answer.available = body.format != 0 && store_.Available(body.format);
    answer.sequence = store_.sequence();
  }

 private:
  // The caller's process id; 0 (the reply failed) for a tool.
  static uint32_t ProcessOf(const Request &request, Reply &reply) {
    // A tool's connection carries no process record, so it is refused; the 0 returned tells the
    // handler that the failure is already set.
    if (!request.from.process) reply.Fail(ERROR_ACCESS_DENIED);
    return request.from.process ? request.from.process->processId : 0;
  }

  // The data of a set: after the body, or all of a memory file of its size.
  static bool Receive(const Request &request, uint64_t bytes, std::vector<uint8_t> &out) {
    const size_t body = sizeof(ClipboardSetRequest);
    // Small data must end the request exactly: 10 bytes of data make a request of
    // sizeof(ClipboardSetRequest) + 10.
    if (bytes <= kMaxClipboardInlineBytes) {
      if (request.size != body + bytes) return false;
      out.assign(request.data + body, request.data + body + bytes);
      return true;
    }
    // Larger data needs a request of the bare body, and it is read from the passed descriptor,
    // which Dispatch closes after the handler.
    return request.size == body && ReadClipboardFile(request.passedFd, bytes, out);
  }

  static std::string Hex(uint64_t value) {
    char text[24];
    // With the # flag, a zero value prints as "0" without the 0x prefix.
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    return text;
  }
  static std::string Caller(uint32_t process, uint32_t thread) {
    return "process " + std::to_string(process) + " thread " + std::to_string(thread);
  }
  void Record(const std::string &line) { daemon_.recorder().Record(Ring::Clipboard, line); }

  Daemon &daemon_;
  ClipboardStore store_;
};

}  // namespace

void RegisterClipboardService(Daemon &daemon) {
  // The service is shared so that each route's closure keeps it alive; the rundown hook captured
  // this in the constructor.
  auto service = std::make_shared<ClipboardService>(daemon);
  // The size given with each handler is the minimum that Dispatch checks before the handler runs,
  // so As reads within the request.
  auto route = [&](Op op, size_t size, void (ClipboardService::*handler)(const Request &, Reply &)) {
    daemon.Register(op, size, [service, handler](const Request &request, Reply &reply) {
      (service.get()->*handler)(request, reply);
    });
  };
  route(Op::ClipboardOpen, sizeof(ClipboardOpenRequest), &ClipboardService::Open);
  route(Op::ClipboardClose, sizeof(ClipboardThreadRequest), &ClipboardService::Close);
  route(Op::ClipboardEmpty, sizeof(ClipboardThreadRequest), &ClipboardService::Empty);
  route(Op::ClipboardSet, sizeof(ClipboardSetRequest), &ClipboardService::Set);
  route(Op::ClipboardGet, sizeof(ClipboardGetRequest), &ClipboardService::Get);
  route(Op::ClipboardQuery, sizeof(ClipboardQueryRequest), &ClipboardService::Query);
}

}  // namespace machine
