// The panel's close box after clicks inside its window, round after round,
// against the real broker (PanelBrokerFixture.h): a program of its own, for
// its length.
#include <gtest/gtest.h>

#include "PanelBrokerFixture.h"

namespace {

using PanelTesting::ControlTree;

class PanelCloseBoxTest : public PanelTesting::PanelBrokerFixture {};

// A rate chosen with clicks and then the close box, round after round:
// the one click on the close box ends the panel every time, whatever the
// clicks inside the window left behind (the framework's window keeps the
// mouse captured after a click inside it until the pointer leaves).
TEST_F(PanelCloseBoxTest, TheCloseBoxAfterARateChosenWithClicksEndsThePanelEveryTime) {
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::optional<ControlTree> start = StartConnected(round == 0 ? "start" : "restart", "");
    ASSERT_TRUE(start);
    ASSERT_TRUE(ChooseRateWithClicks(*start, Text(*start, "comboBoxSampleRate") == "44100" ? "48000" : "44100"));
    ASSERT_EQ(machine::ClickCloseBox(machine(), m_window), 0u);
    ASSERT_EQ(machine().WaitForExit(m_panel, machine::kWaitBound), 1u) << "the click on the close box was lost";
  }
}

}  // namespace
