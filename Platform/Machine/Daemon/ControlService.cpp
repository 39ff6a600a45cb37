// The tools' requests: listings, counts, the flight recorder, stop.
#include "Daemon.h"

#include <algorithm>
#include <fstream>

#include <winerror.h>

namespace machine {

namespace {

// At most N-1 units are copied, so the last unit keeps the zero of the value-initialised entry.
// With N = 4, "abcdef" becomes "abc" followed by a zero.
template <size_t N>
void CopyText(char16_t (&out)[N], const std::u16string &text) {
  std::copy_n(text.begin(), std::min(text.size(), N - 1), out);
}

// One page of the process list: the processes after the request's pid, in
// pid order, up to what one message holds.
void ListProcesses(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &records = daemon.processes().records();
  reply.Start<ListReply>(Op::ListProcesses);
  // upper_bound starts at the first pid strictly above afterProcessId, so a tool asks for the next
  // page by passing the last pid it received.
  for (auto it = records.upper_bound(request.As<ListProcessesRequest>().afterProcessId); it != records.end(); ++it) {
    const auto &[pid, record] = *it;
    // The loop stops before an entry that would overrun kMaxMessage and sets more, so the tool
    // asks again.
    if (reply.bytes().size() + sizeof(ProcessEntry) > kMaxMessage) {
      // The header is fetched again from bytes() each time because Append may reallocate the
      // vector.
      reinterpret_cast<ListReply *>(reply.bytes().data())->more = 1;
      break;
    }
    ProcessEntry entry{};
    entry.processId = pid;
    entry.parentId = record->parentId;
    entry.running = record->running;
    entry.exitCode = record->exitCode;
    entry.handles = static_cast<uint32_t>(record->handles.size());
    CopyText(entry.commandLine, record->commandLine);
    reply.Append(&entry, sizeof(entry));
    ++reinterpret_cast<ListReply *>(reply.bytes().data())->count;
  }
}

void ListObjects(Daemon &daemon, const Request &, Reply &reply) {
  reply.Start<ListReply>(Op::ListObjects);
  for (const auto &[slot, object] : daemon.objects().objects()) {
    // This list has no continuation: objects past a full message are left out, and more stays 0.
    if (reply.bytes().size() + sizeof(ObjectEntry) > kMaxMessage) break;
    ObjectEntry entry{};
    entry.slot = slot;
    entry.type = static_cast<uint32_t>(object->type);
    entry.references = object->references;
    // The word is the arena slot's atomic value at the moment of listing.
    entry.word = daemon.arena().Slot(slot)->word.load();
    CopyText(entry.name, object->name);
    reply.Append(&entry, sizeof(entry));
    ++reinterpret_cast<ListReply *>(reply.bytes().data())->count;
  }
}

void Counts(Daemon &daemon, const Request &, Reply &reply) {
  auto &body = reply.Start<CountsReply>(Op::Counts);
  body.objects = static_cast<uint32_t>(daemon.objects().objects().size());
  body.names = static_cast<uint32_t>(daemon.objects().nameCount());
  for (const auto &[pid, record] : daemon.processes().records()) {
    // Handles are summed over every record in the table, while only running records add to
    // processes.
    body.handles += static_cast<uint32_t>(record->handles.size());
    body.processes += record->running;
  }
}

// The dump goes to Logs/ in full and into the reply as far as it fits,
// keeping its end (the latest events).
void DumpRecorder(Daemon &daemon, const Request &, Reply &reply) {
  std::string text = daemon.recorder().Dump();
  std::ofstream(daemon.root() + "/Logs/flight-recorder.txt") << text;
  size_t room = kMaxMessage - sizeof(ListReply);
  // Only the tail is kept: with room 100 and a 250-byte dump, the first 150 bytes are erased and
  // the latest 100 are sent.
  if (text.size() > room) text.erase(0, text.size() - room);
  reply.Start<ListReply>(Op::DumpRecorder).count = static_cast<uint32_t>(text.size());
  reply.Append(text.data(), text.size());
}

// The loop ends after its current batch of events; Dispatch still sends this empty reply.
void Stop(Daemon &daemon, const Request &, Reply &) { daemon.RequestStop(); }

}  // namespace

void RegisterControlService(Daemon &daemon) {
  using namespace std::placeholders;
  // std::ref binds the daemon by reference, since Daemon cannot be copied.
  daemon.Register(Op::ListProcesses, sizeof(ListProcessesRequest), std::bind(ListProcesses, std::ref(daemon), _1, _2));
  daemon.Register(Op::ListObjects, sizeof(EmptyRequest), std::bind(ListObjects, std::ref(daemon), _1, _2));
  daemon.Register(Op::Counts, sizeof(EmptyRequest), std::bind(Counts, std::ref(daemon), _1, _2));
  daemon.Register(Op::DumpRecorder, sizeof(EmptyRequest), std::bind(DumpRecorder, std::ref(daemon), _1, _2));
  daemon.Register(Op::Stop, sizeof(EmptyRequest), std::bind(Stop, std::ref(daemon), _1, _2));
}

}  // namespace machine
