// The event log's sources and reports. A source handle is the process's own
// record of the source's name; each report is one record of the daemon's
// log (Logs/events.log). The user SID and the binary data are not kept.
#include <winbase.h>

#include <errhandlingapi.h>
#include <winerror.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ServiceCall.h"

using namespace machine;
using win32::MachineRequest;
using win32::Succeeded;

namespace {

struct EventSource {
  std::u16string name;
};

std::mutex g_eventLogLock;
std::set<EventSource *> g_sources;

bool KnownType(WORD type) { return type == 0 || type == 1 || type == 2 || type == 4 || type == 8 || type == 16; }

}  // namespace

extern "C" {

// The local machine's log only; any source name is accepted, as Windows
// accepts one that is not registered.
HANDLE WINAPI RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) {
  if ((serverName && *serverName) || !sourceName || !*sourceName) {
    SetLastError(serverName && *serverName ? RPC_S_SERVER_UNAVAILABLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *source = new EventSource{sourceName};
  std::lock_guard guard(g_eventLogLock);
  g_sources.insert(source);
  SetLastError(0);
  return source;
}

BOOL WINAPI ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PVOID, WORD numStrings, DWORD,
                         LPCWSTR *strings, LPVOID) {
  std::u16string source;
  {
    std::lock_guard guard(g_eventLogLock);
    auto found = g_sources.find(static_cast<EventSource *>(eventLog));
    if (found == g_sources.end()) return Succeeded(ERROR_INVALID_HANDLE);
    source = (*found)->name;
  }
  if (!KnownType(type) || (numStrings > 0 && !strings)) return Succeeded(ERROR_INVALID_PARAMETER);
  std::u16string text;
  for (WORD i = 0; i < numStrings; ++i) {
    if (!strings[i]) return Succeeded(ERROR_INVALID_PARAMETER);
    text += (i > 0 ? u"\n" : u"") + std::u16string(strings[i]);
  }
  if (text.size() > kMaxEventTextUnits) return Succeeded(ERROR_INVALID_PARAMETER);
  MachineRequest request;
  auto &body = request.Start<ReportEventRequest>(Op::ReportEvent);
  body.type = type;
  body.category = category;
  body.eventId = eventId;
  uint32_t sourceUnits = request.AppendText(source);
  uint32_t textUnits = request.AppendText(text);
  request.body<ReportEventRequest>().sourceUnits = sourceUnits;
  request.body<ReportEventRequest>().textUnits = textUnits;
  return Succeeded(request.Send());
}

BOOL WINAPI DeregisterEventSource(HANDLE eventLog) {
  std::unique_ptr<EventSource> source;
  {
    std::lock_guard guard(g_eventLogLock);
    auto found = g_sources.find(static_cast<EventSource *>(eventLog));
    if (found == g_sources.end()) return Succeeded(ERROR_INVALID_HANDLE);
    source.reset(*found);
    g_sources.erase(found);
  }
  return Succeeded(0);
}

}  // extern "C"
