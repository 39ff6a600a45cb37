#include <machine/FaultPlanFile.h>

#include <machine/Json.h>
#include <machine/Text.h>

namespace machine {

std::string FormatFaultPlan(const std::vector<CallFault> &plan) {
  Json list;
  list.kind = Json::Kind::Array;
  for (const CallFault &fault : plan) {
    Json rule;
    rule.kind = Json::Kind::Object;
    rule.members = {{"function", Json::String(fault.function)},
                    {"hold", Json::Boolean(fault.hold)},
                    {"error", Json::Number(fault.error)},
                    {"after", Json::Number(fault.after)},
                    {"times", Json::Number(fault.times)},
                    {"argumentContains", Json::String(ToUtf8(fault.argumentContains))}};
    list.items.push_back(std::move(rule));
  }
  return WriteJson(list);
}

std::optional<std::vector<CallFault>> ParseFaultPlan(std::string_view text, std::string *error) {
  std::optional<Json> json = ParseJson(text, error);
  if (!json) return std::nullopt;
  if (json->kind != Json::Kind::Array) {
    *error = "the plan is not a list";
    return std::nullopt;
  }
  std::vector<CallFault> plan;
  for (const Json &rule : json->items) {
    CallFault fault;
    const Json *function = rule.kind == Json::Kind::Object ? rule.Member("function") : nullptr;
    if (!function || function->kind != Json::Kind::String || function->text.empty()) {
      *error = "a rule names no function";
      return std::nullopt;
    }
    fault.function = function->text;
    if (const Json *hold = rule.Member("hold")) {
      if (hold->kind != Json::Kind::Boolean) {
        *error = "\"hold\" is not true or false";
        return std::nullopt;
      }
      fault.hold = hold->boolean;
    }
    if (const Json *contains = rule.Member("argumentContains")) {
      if (contains->kind != Json::Kind::String) {
        *error = "\"argumentContains\" is not text";
        return std::nullopt;
      }
      fault.argumentContains = ToUtf16(contains->text);
    }
    if (!ReadJsonCount(rule, "error", fault.error, error) || !ReadJsonCount(rule, "after", fault.after, error) ||
        !ReadJsonCount(rule, "times", fault.times, error))
      return std::nullopt;
    plan.push_back(std::move(fault));
  }
  return plan;
}

std::u16string FaultHeldEventName(std::string_view function) {
  return u"FaultPlan.Held." + ToUtf16(std::string(function));
}

std::u16string FaultReleaseEventName(std::string_view function) {
  return u"FaultPlan.Release." + ToUtf16(std::string(function));
}

}  // namespace machine
