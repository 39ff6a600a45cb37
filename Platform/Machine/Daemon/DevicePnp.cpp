// PnP and kernel requests from tests and tools: plugging and unplugging
// Tavras, PnP actions and power, stepping and inspecting the kernel,
// Tavra controls, planned property faults, and the device tree's nodes and
// bindings. Their answers come back through the loop.
#include "DeviceService.h"

#include <cstring>

#include <kernel/Pool.h>
#include <kernel/PropertyFaults.h>
#include <machine/KernelMessages.h>
#include <machine/Text.h>
#include <wdm.h>
#include <winerror.h>

#include "DeviceServiceParts.h"

namespace machine {

// Marks the reply deferred so the daemon sends nothing now, captures where the answer must go, and
// returns a callback the PnP manager may call from any thread. The callback only posts to the
// loop, where the answer is built, turned into a failure when error is nonzero, and sent with the
// request's op and sequence.
PnpManager::Done DeviceService::AnswerLater(const Request &request, Reply &reply) {
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  return [this, to](uint32_t error, NTSTATUS status) {
    daemon_.Post([this, to, error, status] {
      // An fd number can be reused by a new connection once the old one closes; a generation that
      // no longer matches means the asker is gone, and its answer is dropped rather than sent to a
      // stranger.
      if (connectionGenerations_[to.fd] != to.connection) return;
      Reply answer;
      answer.Start<PnpReply>(static_cast<Op>(to.op)).status = status;
      if (error != 0) answer.Fail(error);
      daemon_.Send(to.fd, to.op, to.sequence, answer);
    });
  };
}

void DeviceService::PlugTavra(const Request &request, Reply &reply) {
  const auto &body = request.As<PlugTavraRequest>();
  // Ports run from 1 to kMaxTavraPort; a bad port or variant is refused at once, so no deferred
  // answer is ever set up for it.
  if (body.port < 1 || body.port > kMaxTavraPort || !PnpManager::Accepts(body.variant))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  Pnp().Plug(body.port, body.variant, AnswerLater(request, reply));
}

void DeviceService::Pnp(const Request &request, Reply &reply) {
  const auto &body = request.As<PnpRequest>();
  auto action = static_cast<PnpAction>(body.action);
  // The action must lie between Unplug and CancelledDisable. The cast above is only used after
  // this check passes.
  if (body.port < 1 || body.port > kMaxTavraPort || body.action < static_cast<uint32_t>(PnpAction::Unplug) ||
      body.action > static_cast<uint32_t>(PnpAction::CancelledDisable))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  Pnp().Run(body.port, action, AnswerLater(request, reply));
}

void DeviceService::Power(const Request &request, Reply &reply) {
  // Any nonzero sleep field asks for sleep.
  Pnp().SetPower(request.As<PowerRequest>().sleep != 0, AnswerLater(request, reply));
}

// A step runs the kernel's timeline, whose entries may wait on driver work:
// it goes to a kernel worker and is answered from there.
void DeviceService::StepKernel(const Request &request, Reply &reply) {
  const auto &body = request.As<StepKernelRequest>();
  // Zero units is allowed on any kernel and only reads the clock. Nonzero units need a stepped
  // kernel, because only a stepped clock can be moved on.
  if (body.units < 0) return reply.Fail(ERROR_INVALID_PARAMETER);
  if (body.units != 0 && !stepped_) return reply.Fail(ERROR_INVALID_FUNCTION);
  // May create the kernel host here, if no earlier request or boot module needed it.
  Kernel::InProcessHost &host = Host();
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  int64_t units = body.units;
  // The clock is read on the kernel worker after StepBy returns, so the reply shows the time after
  // the step, not before it.
  host.QueueWork([this, &host, to, units] {
    if (units != 0) host.StepBy(units);
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    LONGLONG now = static_cast<LONGLONG>(KeQueryInterruptTime());
    daemon_.Post([this, to, counter, frequency, now, stepped = host.Stepped()] {
      if (connectionGenerations_[to.fd] != to.connection) return;
      Reply answer;
      auto &out = answer.Start<KernelClockReply>(static_cast<Op>(to.op));
      out.interruptTime = now;
      out.performanceCounter = counter.QuadPart;
      out.performanceFrequency = frequency.QuadPart;
      out.stepped = stepped;
      out.running = 1;
      daemon_.Send(to.fd, to.op, to.sequence, answer);
    });
  });
}

// Answered at once. If no kernel host was ever started, the reply goes back with nothing beyond
// what Start set.
void DeviceService::KernelState(const Request &, Reply &reply) {
  auto &out = reply.Start<KernelStateReply>(Op::KernelState);
  if (!host_) return;
  std::string text;
  // Pool tags with no live blocks are skipped. A tag with 3 live blocks of 96 bytes in all adds 3
  // and 96 to the totals and one text line ending "3 96".
  for (auto &[tag, usage] : host_->GetPool().Usage()) {
    if (usage.liveBlocks == 0) continue;
    out.poolBlocks += usage.liveBlocks;
    out.poolBytes += usage.liveBytes;
    text += "pool " + Kernel::PoolTagText(tag) + " " + std::to_string(usage.liveBlocks) + " " +
            std::to_string(usage.liveBytes) + "\n";
  }
  for (const auto &report : host_->GetVerifier().Reports()) {
    ++out.verifierReports;
    text += std::string("verifier ") + Kernel::VerifierRuleName(report.rule) + ": " + report.text + "\n";
  }
  out.tavras = pnp_ ? pnp_->Plugged() : 0;
  out.driverLoaded = pnp_ && pnp_->DriverLoaded();
  out.lateFrames = host_->SlippedFrames();
  out.lateDpcs = host_->LateDpcs();
  // The text is cut so that header plus text fit in one message; the cut may fall mid-line.
  // textBytes is taken after the cut, so it matches what is appended.
  size_t room = kMaxMessage - sizeof(KernelStateReply);
  if (text.size() > room) text.resize(room);
  out.textBytes = static_cast<uint32_t>(text.size());
  reply.Append(text.data(), text.size());
}

// The request comes from outside: DecodeTavraControl checks its sizes
// against what arrived and its values before the PnP manager sees it; a
// refusal is answered at once and its reason recorded.
void DeviceService::TavraControl(const Request &request, Reply &reply) {
  TavraCommand command;
  std::string why;
  // A nonzero result is the error code to answer with; zero means command holds a decoded, checked
  // request.
  if (uint32_t error = DecodeTavraControl(request.data, request.size, command, why)) {
    daemon_.recorder().Record(Ring::Irps, "tavra control refused: " + why);
    return reply.Fail(error);
  }
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  Pnp().Control(std::move(command), [this, to](uint32_t error, PnpManager::TavraAnswer found) {
    daemon_.Post([this, to, error, found = std::move(found)] {
      if (connectionGenerations_[to.fd] != to.connection) return;
      Reply answer;
      auto &out = answer.Start<TavraControlReply>(static_cast<Op>(to.op));
      out.count = found.count;
      out.total = found.total;
      // The found items are appended even when error is set, before Fail is applied.
      answer.Append(found.items.data(), found.items.size());
      if (error != 0) answer.Fail(error);
      daemon_.Send(to.fd, to.op, to.sequence, answer);
    });
  });
}

// Tests and tools plan faults; programs do not. The rules come from
// outside: each is checked against what arrived before the kernel sees it.
void DeviceService::PlanPropertyFaults(const Request &request, Reply &reply) {
  const auto &body = request.As<PlanPropertyFaultsRequest>();
  // Only tool peers may plan faults; programs are refused before anything in the body is read.
  if (request.from.kind != PeerKind::Tool) return reply.Fail(ERROR_ACCESS_DENIED);
  // The count is capped before the loop, so a huge ruleCount cannot drive it.
  if (body.ruleCount > kMaxPropertyFaultRules) return reply.Fail(ERROR_INVALID_PARAMETER);
  std::vector<Kernel::Ks::PropertyFault> plan;
  size_t at = sizeof(body);
  for (uint32_t i = 0; i < body.ruleCount; ++i) {
    PropertyFaultRule rule;
    // Checks the remaining bytes rather than at + sizeof(rule), so a large size cannot make the
    // sum wrap.
    if (request.size - at < sizeof(rule)) return reply.Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&rule, request.data + at, sizeof(rule));
    at += sizeof(rule);
    // Each rule is followed at once by its answer bytes. With a body of B bytes and one rule of R
    // bytes whose answerBytes is 4, the request must be exactly B + R + 4 bytes long.
    if (rule.flags > 2 /* get 1, set 2, either 0 */ || rule.answerBytes > kMaxPropertyFaultAnswer || request.size - at < rule.answerBytes)
      return reply.Fail(ERROR_INVALID_PARAMETER);
    Kernel::Ks::PropertyFault &fault = plan.emplace_back();
    std::memcpy(&fault.set, rule.set, sizeof(fault.set));
    fault.id = rule.id;
    fault.flags = rule.flags;
    fault.after = rule.after;
    fault.times = rule.times;
    fault.status = rule.status;
    fault.answer.assign(request.data + at, request.data + at + rule.answerBytes);
    at += rule.answerBytes;
  }
  // Trailing bytes fail the whole request. Nothing reaches the kernel until every rule has passed,
  // so a bad request leaves the kernel's faults as they were.
  if (at != request.size) return reply.Fail(ERROR_INVALID_PARAMETER);
  daemon_.recorder().Record(Ring::Irps, "property fault plan: " + std::to_string(plan.size()) + " rules");
  Kernel::Ks::PlanPropertyFaults(std::move(plan));
}

// The node goes back from the PnP manager's strand through the loop.
void DeviceService::DescribeDeviceNode(const Request &request, Reply &reply) {
  const auto &body = request.As<DescribeDeviceNodeRequest>();
  std::u16string text;
  // The query must be a known kind and the text is capped. The text is read as textUnits UTF-16
  // units after the body.
  if (body.query > static_cast<uint32_t>(DeviceNodeQuery::ByInstanceId) || body.textUnits > kMaxDeviceTreeTextUnits ||
      !request.Text(sizeof body, body.textUnits, text))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  Pnp().DescribeNode(static_cast<DeviceNodeQuery>(body.query), std::move(text),
                     [this, to](uint32_t error, PnpManager::DeviceNode node) {
                       daemon_.Post([this, to, error, node = std::move(node)] {
                         if (connectionGenerations_[to.fd] != to.connection) return;
                         // Each id ends in a NUL and the list ends in one more. For example {A, B}
                         // becomes A\0B\0\0, which is 5 units, and an empty list is a single NUL.
                         auto multi = [](const std::vector<std::u16string> &ids) {
                           std::u16string text;
                           for (const std::u16string &id : ids) text += id + u'\0';
                           return text + u'\0';
                         };
                         const std::u16string hardware = multi(node.hardwareIds), compatible = multi(node.compatibleIds);
                         Reply answer;
                         auto &out = answer.Start<DeviceNodeReply>(static_cast<Op>(to.op));
                         // Counts are in UTF-16 units, not bytes. The instance id and service
                         // carry no terminator, and the four parts follow the header in exactly
                         // this order.
                         out.instanceUnits = static_cast<uint32_t>(node.instanceId.size());
                         out.hardwareIdUnits = static_cast<uint32_t>(hardware.size());
                         out.compatibleIdUnits = static_cast<uint32_t>(compatible.size());
                         out.serviceUnits = static_cast<uint32_t>(node.service.size());
                         for (const std::u16string *part : {&node.instanceId, &hardware, &compatible, &node.service})
                           answer.Append(part->data(), part->size() * sizeof(char16_t));
                         if (error != 0) answer.Fail(error);
                         daemon_.Send(to.fd, to.op, to.sequence, answer);
                       });
                     });
}

void DeviceService::BindDeviceDriver(const Request &request, Reply &reply) {
  const auto &body = request.As<BindDeviceDriverRequest>();
  std::u16string id, service;
  // Both texts are capped and read one after the other, id first, then service.
  if (body.target > static_cast<uint32_t>(DeviceBindTarget::HardwareId) || body.textUnits > kMaxDeviceTreeTextUnits ||
      body.serviceUnits > kMaxDeviceTreeTextUnits ||
      !request.Texts(sizeof body, body.textUnits, id, body.serviceUnits, service))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // Recorded before the bind runs, whatever its outcome.
  daemon_.recorder().Record(Ring::Irps, "bind " + ToUtf8(id) + " to " + ToUtf8(service));
  Pnp().Bind(static_cast<DeviceBindTarget>(body.target), std::move(id), std::move(service),
             AnswerLater(request, reply));
}

}  // namespace machine
