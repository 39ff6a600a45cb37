// The event log: each report becomes one line of Logs/events.log (beside the
// launch log), stamped with the machine's wall clock.
#include <fstream>

#include <machine/EventLog.h>
#include <machine/ServiceMessages.h>
#include <machine/Text.h>
#include <winerror.h>

#include "Daemon.h"
#include "Registry.h"

namespace machine {

namespace {

// EVENTLOG_SUCCESS, ERROR, WARNING, INFORMATION, AUDIT_SUCCESS, AUDIT_FAILURE.
bool KnownType(uint32_t type) { return type == 0 || type == 1 || type == 2 || type == 4 || type == 8 || type == 16; }

void ReportEvent(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<ReportEventRequest>();
  EventRecord record{RegistryTimeNow(), body.type, body.category, body.eventId, {}, {}};
  if (!KnownType(body.type) || body.sourceUnits == 0 || body.sourceUnits > kMaxServiceNameUnits ||
      body.textUnits > kMaxEventTextUnits ||
      !request.Texts(sizeof(body), body.sourceUnits, record.source, body.textUnits, record.text))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // Also in the flight recorder, so that a report can be placed among the
  // machine's other steps in time.
  daemon.recorder().Record(Ring::Processes, "event " + ToUtf8(record.source) + ": " + ToUtf8(record.text));
  std::ofstream log(daemon.root() + "/" + kEventLogFile, std::ios::app | std::ios::binary);
  log << FormatEventLine(record);
  if (!log.flush()) reply.Fail(ERROR_GEN_FAILURE);
}

}  // namespace

void RegisterEventLogService(Daemon &daemon) {
  daemon.Register(Op::ReportEvent, sizeof(ReportEventRequest),
                  [&daemon](const Request &request, Reply &reply) { ReportEvent(daemon, request, reply); });
}

}  // namespace machine
