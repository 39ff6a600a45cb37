// The condition word and its announcements (order, groups, the enabled
// cascade, re-entrance), and the value model (clamping, mappings, ranges,
// the hook and the initial value of the create parameters).

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ControlBase/Input/InputParams.h"
#include "ControlFixture.h"
#include "Notification/NotificationID.h"

namespace {

using namespace VN;
using namespace VN::Testing;

const std::vector<const char16_t *> kConditionIds = {
    u"NID_CONDITION_CHANGE",          u"NID_HAS_FOCUS_CONDITION_CHANGE",   u"NID_CONTAINS_FOCUS_CONDITION_CHANGE",
    u"NID_HOVER_CONDITION_CHANGE",    u"NID_CAPTURE_CONDITION_CHANGE",     u"NID_LEFT_DRAG_CONDITION_CHANGE",
    u"NID_MIDDLE_DRAG_CONDITION_CHANGE", u"NID_RIGHT_DRAG_CONDITION_CHANGE", u"NID_ENABLED_CONDITION_CHANGE",
    u"NID_VISIBLITY_CONDITION_CHANGE",
};

// Records what controls announce: "<control> <id>", the parameters, and
// runs `react` on each notification (once per id text if it wants).
class Recorder : public LNotificationClient {
 public:
  void Listen(const RCPtr<LControl> &control, const std::vector<const char16_t *> &ids) {
    for (const char16_t *id : ids) RegisterNotification(RCPtr<LNotificationDistributor>(control), id);
  }
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    const std::string id = GetNotificationIDText(notification->GetID()).ToNarrow().GetChars();
    const auto *control = dynamic_cast<const LControl *>(sender.Get());
    seen.push_back((control ? std::string(control->GetName().ToNarrow().GetChars()) + " " : "") + id);
    params.push_back(notification->GetParameter());
    if (react) react(id);
    return S_OK;
  }
  std::vector<std::string> seen;
  // Kept alive: a released value parameter's block is reused at once.
  std::vector<RCPtr<LRefCountedObject>> params;
  std::function<void(const std::string &)> react;
};

class ControlConditionsTest : public ControlFixture {
 protected:
  RCPtr<Recorder> recorder{new Recorder};
};

TEST_F(ControlConditionsTest, ACreatedControlStartsWithItsWordAndABareOneReportsItsFirstUpdate) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> child = Make(top, u"child");
  EXPECT_EQ(child->GetConditions(), ControlCondition::Enabled | ControlCondition::Visible);
  EXPECT_EQ(child->GetConditionsParam()->newConditions, child->GetConditions());

  // Made by its constructor alone: both words are 0 until the first update.
  RCPtr<LControl> bare(new LControl(top, u"bare"));
  recorder->Listen(bare, kConditionIds);
  bare->UpdateConditions();
  EXPECT_EQ(recorder->seen, (std::vector<std::string>{"bare NID_CONDITION_CHANGE", "bare NID_ENABLED_CONDITION_CHANGE"}));
  EXPECT_EQ(bare->GetConditionsParam()->previousConditions, 0u);
  EXPECT_EQ(bare->GetConditionsParam()->newConditions, DWORD(ControlCondition::Enabled));
}

// Selection and the mouse share the Hover bit; only its change is a group.
TEST_F(ControlConditionsTest, SelectionAndMouseOverShareTheHoverGroup) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> button = Make(top, u"b");
  recorder->Listen(button, kConditionIds);
  const DWORD base = ControlCondition::Enabled | ControlCondition::Visible;
  struct Step {
    std::function<void()> act;
    DWORD word;
    std::vector<std::string> seen;
  };
  const std::vector<Step> steps = {
      {[&] { button->SetSelected(true); }, base | ControlCondition::Hover,
       {"b NID_CONDITION_CHANGE", "b NID_HOVER_CONDITION_CHANGE"}},
      {[&] { button->SetSelected(true); }, base | ControlCondition::Hover, {}},
      {[&] { EXPECT_EQ(button->MouseEnter(), S_OK); }, base | ControlCondition::Hover | ControlCondition::MouseOver,
       {"b NID_CONDITION_CHANGE"}},
      {[&] { button->SetSelected(false); }, base | ControlCondition::Hover | ControlCondition::MouseOver, {}},
      {[&] { EXPECT_EQ(button->MouseLeave(), S_OK); }, base,
       {"b NID_CONDITION_CHANGE", "b NID_HOVER_CONDITION_CHANGE"}},
  };
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(k);
    recorder->seen.clear();
    steps[k].act();
    EXPECT_EQ(button->GetConditions(), steps[k].word);
    EXPECT_EQ(recorder->seen, steps[k].seen);
  }
}

// One change of several groups: the general notification, then the groups in
// their fixed order, all with the control's own parameter.
TEST_F(ControlConditionsTest, GroupsFollowInTheirOrderWithOneParameter) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> bare(new LControl(top, u"bare"));
  recorder->Listen(bare, kConditionIds);
  bare->SetSelected(true);
  EXPECT_EQ(recorder->seen, (std::vector<std::string>{"bare NID_CONDITION_CHANGE", "bare NID_HOVER_CONDITION_CHANGE",
                                                      "bare NID_ENABLED_CONDITION_CHANGE"}));
  for (const auto &param : recorder->params) EXPECT_EQ(param.Get(), bare->GetConditionsParam().Get());

  RCPtr<LControl> shown = Make(top, u"shown");
  recorder->Listen(shown, kConditionIds);
  recorder->seen.clear();
  shown->SetVisible(false);
  EXPECT_EQ(recorder->seen,
            (std::vector<std::string>{"shown NID_CONDITION_CHANGE", "shown NID_VISIBLITY_CONDITION_CHANGE"}));
  EXPECT_EQ(shown->GetConditionsParam()->previousConditions, ControlCondition::Enabled | ControlCondition::Visible);
  EXPECT_EQ(shown->GetConditionsParam()->newConditions, DWORD(ControlCondition::Enabled));
}

// The panel first, then its subtree depth first from the last child; a child
// disabled on its own says nothing and its subtree is not visited.
TEST_F(ControlConditionsTest, DisablingAPanelCascadesThroughTheEnabledSubtree) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> panel = Make(top, u"panel");
  RCPtr<LControl> a = Make(panel, u"a");
  RCPtr<LControl> b = Make(panel, u"b");
  RCPtr<LControl> b1 = Make(b, u"b1");
  RCPtr<LControl> c = Make(panel, u"c");
  RCPtr<LControl> c1 = Make(c, u"c1");
  EXPECT_EQ(c->SetEnabled(false), S_OK);
  EXPECT_EQ(c->SetEnabled(false), 1);
  EXPECT_FALSE(c1->IsEnabled(true));
  EXPECT_TRUE(c1->IsEnabled(false));
  for (const auto &control : {panel, a, b, b1, c, c1}) recorder->Listen(control, {u"NID_ENABLED_CONDITION_CHANGE"});
  panel->SetEnabled(false);
  EXPECT_EQ(recorder->seen,
            (std::vector<std::string>{"panel NID_ENABLED_CONDITION_CHANGE", "b NID_ENABLED_CONDITION_CHANGE",
                                      "b1 NID_ENABLED_CONDITION_CHANGE", "a NID_ENABLED_CONDITION_CHANGE"}));
  EXPECT_EQ(b1->GetConditions() & ControlCondition::Enabled, 0u);
  recorder->seen.clear();
  panel->SetEnabled(true);
  EXPECT_EQ(recorder->seen.size(), 4u);
  EXPECT_EQ(c1->GetConditions() & ControlCondition::Enabled, 0u);
}

// A receiver that changes another input re-enters: the nested change is
// reported once, and the outer change keeps its own groups.
TEST_F(ControlConditionsTest, AReceiverChangingAnInputReentersWithoutARepeat) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> button = Make(top, u"b");
  recorder->Listen(button, kConditionIds);
  bool reacted = false;
  recorder->react = [&](const std::string &id) {
    if (id != "NID_CONDITION_CHANGE" || reacted) return;
    reacted = true;
    button->SetEnabled(false);
  };
  button->SetSelected(true);
  EXPECT_EQ(recorder->seen, (std::vector<std::string>{"b NID_CONDITION_CHANGE", "b NID_CONDITION_CHANGE",
                                                      "b NID_ENABLED_CONDITION_CHANGE", "b NID_HOVER_CONDITION_CHANGE"}));
  EXPECT_EQ(button->GetConditionsParam()->newConditions, ControlCondition::Visible | ControlCondition::Hover);
}

TEST_F(ControlConditionsTest, SizeDecidesTheVisibleCondition) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> panel = Make(top, u"panel");
  RCPtr<LControl> inner = Make(panel, u"inner");
  recorder->Listen(inner, {u"NID_VISIBLITY_CONDITION_CHANGE"});
  AxisPosition position;
  AxisSize size;
  panel->GetPlacementRecord()->GetPlacement(0, position, size);
  const auto setWidth = [&](double width) {
    size.abs = width;
    panel->SetAxisPlacement(0, position, size);
  };
  setWidth(0);
  EXPECT_EQ(inner->GetConditionsParam()->newConditions, DWORD(ControlCondition::Enabled));
  setWidth(16);
  EXPECT_EQ(inner->GetConditionsParam()->newConditions, ControlCondition::Enabled | ControlCondition::Visible);
  EXPECT_EQ(recorder->seen.size(), 2u);
}

// --- Value. ---

// Records the value notifications as (normalised, mapped).
struct ValueLog : Recorder {
  std::vector<std::pair<double, double>> values() const {
    std::vector<std::pair<double, double>> out;
    for (const auto &p : params) {
      const auto *value = dynamic_cast<const LValueParam *>(p.Get());
      out.emplace_back(value->normalized, value->mapped);
    }
    return out;
  }
};

TEST_F(ControlConditionsTest, ValuesAreClampedAndAnnouncedOncePerChange) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> knob = Make(top, u"knob");
  RCPtr<ValueLog> log(new ValueLog);
  log->Listen(knob, {u"NID_VALUE_CHANGE"});
  EXPECT_EQ(knob->SetValue(1.7), 1.0);
  EXPECT_EQ(knob->SetValue(-0.2), 0.0);
  EXPECT_EQ(knob->SetValue(0.3), 0.3);
  EXPECT_EQ(knob->SetValue(0.3), 0.3);
  EXPECT_EQ(knob->GetValue(), 0.3);
  // The initial range (0, 0, linear) maps every value to 0.
  EXPECT_EQ(log->values(), (std::vector<std::pair<double, double>>{{1.0, 0}, {0.0, 0}, {0.3, 0}}));

  // A new range reaches listeners only with the next change.
  ASSERT_EQ(knob->SetValueRange(20, 20000, 1), S_OK);
  EXPECT_EQ(log->values().size(), 3u);
  knob->SetValue(0.5);
  EXPECT_NEAR(log->values().back().second, 632.456, 1e-3);
}

TEST_F(ControlConditionsTest, RangesMapBothWays) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> knob = Make(top, u"knob");
  struct Case {
    double minimum, maximum;
    LONG mode;
    double t, mapped;
    double outside, outsideNormalized;
  };
  const Case cases[] = {
      {20, 20000, 1, 0.5, 20 * std::sqrt(1000.0), 5, 0},
      {10, 0, 0, 0.25, 7.5, 11, 0},
      {-4, 4, 0, 0.75, 2, 100, 1},
      {5, 5, 0, 0.5, 5, 7, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.minimum);
    ASSERT_EQ(knob->SetValueRange(c.minimum, c.maximum, c.mode), S_OK);
    EXPECT_NEAR(knob->ValueFromNormalized(c.t), c.mapped, 1e-9);
    EXPECT_NEAR(knob->NormalizedFromValue(c.mapped), c.minimum == c.maximum ? 0 : c.t, 1e-12);
    EXPECT_EQ(knob->NormalizedFromValue(c.outside), c.outsideNormalized);
  }
  // Refused ranges keep the last one: (5, 5).
  for (auto [minimum, maximum, mode] : {std::tuple{0.0, 100.0, 1L}, {-1.0, 5.0, 1L}, {1.0, 2.0, 2L}}) {
    EXPECT_EQ(knob->SetValueRange(minimum, maximum, mode), E_INVALIDARG);
    EXPECT_EQ(knob->ValueFromNormalized(1), 5);
  }
}

// Its hook stores another value on the first change; the report carries it.
class SnappingKnob : public LControl {
 public:
  using LControl::LControl;
  HRESULT OnValueChanged() override {
    if (!snapped) {
      snapped = true;
      SetValue(0.25);
    }
    return S_OK;
  }
  HRESULT OnInitialized() override {
    valueAtInitialized = GetValue();
    return S_OK;
  }
  bool snapped = false;
  double valueAtInitialized = -1;
};

TEST_F(ControlConditionsTest, TheHookAndTheInitialValueSetTheValue) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControlDescriptor> descriptor = Descriptor(u"knob");
  descriptor->createParams = LStringTable::Create();
  descriptor->createParams->SetString(String(u"INITIAL_VALUE"), String(u"0.5"));
  // The initial value is stored (and snapped by the hook) before
  // OnInitialized runs.
  RCPtr<LControl> made = LControl::Create<SnappingKnob>(top, descriptor);
  auto *knob = dynamic_cast<SnappingKnob *>(made.Get());
  EXPECT_EQ(knob->valueAtInitialized, 0.25);

  RCPtr<SnappingKnob> plain(new SnappingKnob(top, String(u"plain")));
  RCPtr<ValueLog> log(new ValueLog);
  log->Listen(RCPtr<LControl>(plain), {u"NID_VALUE_CHANGE"});
  EXPECT_EQ(plain->SetValue(0.9), 0.25);
  // The nested change's report, then the outer one, both of the stored value.
  EXPECT_EQ(log->values(), (std::vector<std::pair<double, double>>{{0.25, 0}, {0.25, 0}}));
}

// Text that is no number counts as 0 wherever a control takes a value, and
// infinity as the nearer end: NaN passes every clamp and never equals the
// stored value, so a hook that sets the value again never came to rest.
TEST_F(ControlConditionsTest, NotANumberCountsAsZeroAndInfinityAsTheNearerEnd) {
  RCPtr<LControl> top = MakeTop();
  struct Case {
    const char16_t *name, *text;
    double value, normalized;  // the stored value; the mapping of the text over -10..10
  };
  const Case cases[] = {{u"a", u"nan", 0, 0.5},   {u"b", u"-nan", 0, 0.5}, {u"c", u"inf", 1, 1},
                        {u"d", u"-inf", 0, 0},    {u"e", u"1e999", 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(String(c.text).ToNarrow().GetChars());
    const double parsed = String(c.text).ToDouble();
    RCPtr<LControlDescriptor> descriptor = Descriptor(c.name);
    descriptor->createParams = LStringTable::Create();
    descriptor->createParams->SetString(String(u"INITIAL_VALUE"), String(c.text));
    RCPtr<LControl> made = LControl::Create<LControl>(top, descriptor);
    EXPECT_EQ(made->GetValue(), c.value);
    made->SetValue(0.25);
    EXPECT_EQ(made->SetValue(parsed), c.value);
    EXPECT_EQ(made->SetValue(parsed), c.value);
    ASSERT_EQ(made->SetValueRange(-10, 10, 0), S_OK);
    EXPECT_EQ(made->NormalizedFromValue(parsed), c.normalized);
    ASSERT_EQ(made->SetValueRange(1, 100, 1), S_OK);
    EXPECT_EQ(made->NormalizedFromValue(parsed), c.normalized == 0.5 ? 0 : c.normalized);
  }
}

}  // namespace
