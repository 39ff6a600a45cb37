// An X server of the tests' own: Xvfb on a free display number, reached
// through its local socket only (-nolisten tcp), never resetting when its
// last client goes (-noreset), started once per test
// program and stopped by the kernel when the program ends (so no X
// connection of the program outlives its server). Tests that use it carry
// the gui label.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace machine {
class Machine;
}

namespace uitest {

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // ":93", empty until the server runs.
  static const std::string &Display() { return display_; }
  // Points the machine's display at the server (the x11 driver); false when
  // no server runs or the machine refuses the setting.
  static bool DrawOn(machine::Machine &target);

 private:
  static std::string display_;
};

}  // namespace uitest
