// The machine-wide fault plan: rules that make a named Win32 call of the
// programs in the machine fail with a given error, or hold it until a test
// releases it. A test writes the plan into the system root (Machine API
// PlanFaults); each program reads it once, at its first call that consults
// the plan, and counts the rules down on its own.
//
// A held call signals the machine's named manual-reset event
// FaultHeldEventName(function) and waits for FaultReleaseEventName(function),
// then does its work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct CallFault {
  std::string function;  // "OpenSCManagerW"
  bool hold = false;     // hold the call instead of failing it
  uint32_t error = 0;    // the failing call's error
  uint32_t after = 0;    // matching calls that go through first
  uint32_t times = 1;    // matching calls it applies to then; 0 for every one
  std::u16string argumentContains;  // only calls whose text argument holds this
  bool operator==(const CallFault &) const = default;
};

inline constexpr const char *kFaultPlanFile = "Machine/fault-plan.json";

std::string FormatFaultPlan(const std::vector<CallFault> &plan);
// nullopt with the reason for text that is not a plan.
std::optional<std::vector<CallFault>> ParseFaultPlan(std::string_view text, std::string *error);

std::u16string FaultHeldEventName(std::string_view function);
std::u16string FaultReleaseEventName(std::string_view function);

}  // namespace machine
