/*
 * Converts a fault plan, a list of CallFault rules, to and from JSON, and names the events used to
 * hold and release a faulted function. Each rule is an object with a non-empty "function" and
 * optional "hold", "argumentContains", "error", "after" and "times"; absent members keep
 * CallFault's defaults. Parsing stops at the first bad rule and reports why through error.
 */
#include <machine/FaultPlanFile.h>

#include <machine/Json.h>
#include <machine/Text.h>

namespace machine {

std::string FormatFaultPlan(const std::vector<CallFault> &plan) {
  Json list = Json::array();
  for (const CallFault &fault : plan)
    list.push_back({{"function", fault.function},
                    {"hold", fault.hold},
                    {"error", fault.error},
                    {"after", fault.after},
                    {"times", fault.times},
                    {"argumentContains", ToUtf8(fault.argumentContains)}});
  return WriteJson(list);
}

// error must not be null, since both ParseJson and the checks below write to it.
std::optional<std::vector<CallFault>> ParseFaultPlan(std::string_view text, std::string *error) {
  std::optional<Json> json = ParseJson(text, error);
  if (!json) return std::nullopt;
  if (!json->is_array()) {
    *error = "the plan is not a list";
    return std::nullopt;
  }
  std::vector<CallFault> plan;
  for (const Json &rule : *json) {
    CallFault fault;
    // A rule that is not an object is reported the same way as one that names no function.
    const Json *function = rule.is_object() ? JsonMember(rule, "function") : nullptr;
    if (!function || !function->is_string() || function->get_ref<const std::string &>().empty()) {
      *error = "a rule names no function";
      return std::nullopt;
    }
    fault.function = function->get<std::string>();
    if (const Json *hold = JsonMember(rule, "hold")) {
      if (!hold->is_boolean()) {
        *error = "\"hold\" is not true or false";
        return std::nullopt;
      }
      fault.hold = hold->get<bool>();
    }
    if (const Json *contains = JsonMember(rule, "argumentContains")) {
      if (!contains->is_string()) {
        *error = "\"argumentContains\" is not text";
        return std::nullopt;
      }
      // Stored as UTF-16; FormatFaultPlan converts it back to UTF-8.
      fault.argumentContains = ToUtf16(contains->get<std::string>());
    }
    // Each count must be a whole number from 0 to 0xFFFFFFFF; when absent, it keeps its default.
    if (!ReadJsonCount(rule, "error", fault.error, error) || !ReadJsonCount(rule, "after", fault.after, error) ||
        !ReadJsonCount(rule, "times", fault.times, error))
      return std::nullopt;
    plan.push_back(std::move(fault));
  }
  return plan;
}

// For "CreateFileW" this gives u"FaultPlan.Held.CreateFileW".
std::u16string FaultHeldEventName(std::string_view function) {
  return u"FaultPlan.Held." + ToUtf16(std::string(function));
}

std::u16string FaultReleaseEventName(std::string_view function) {
  return u"FaultPlan.Release." + ToUtf16(std::string(function));
}

}  // namespace machine
