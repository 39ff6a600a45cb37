// A combo box of 100 items opened and closed (the opening notification,
// the list placed and sized against the root window, the shown item marked
// and scrolled into view, the focus moved into the list and back), next to
// the same list shown and hidden without the placement.

#include <benchmark/benchmark.h>

#include "BenchStage.h"
#include "Controls/FrameworkControls.h"
#include "ScrollBarSkin.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// A 150 x 20 combo box at (50, 300) in a 640 x 600 window, its list of 14
// pixel rows with a docked vertical bar holding "item 0" .. "item 99",
// item 50 selected.
struct ComboSetting : BenchStage {
  ComboSetting() : BenchStage(640, 600) {
    factory->RegisterControlCreateFunction(String(u"Framework.ListBox"), &LControl::Create<LListBox>);
    factory->RegisterControlCreateFunction(String(u"Framework.ListBoxItem"), &LControl::Create<LListBoxItem>);
    RegisterScrollBar(*factory);

    RCPtr<LControlDescriptor> combo = ControlFixture::Descriptor(u"combo", ControlFixture::At(50, 300, 150, 20, false));
    RCPtr<LControlDescriptor> list = ControlFixture::Descriptor(u"listBox", ControlFixture::At(0, 20, 150, 100, false));
    list->className = u"Framework.ListBox";
    RCPtr<LControlDescriptor> item = ControlFixture::Descriptor(u"templateItem", [](LLayoutDescriptor &l) {
      l.xSizeToKind = LLayoutDescriptor::kToClient;
      l.xSizeRel = 1;
      l.xSizeAbs = 0;  // the default 16 would add to the client width
      l.ySizeAbs = 14;
    });
    item->className = u"Framework.ListBoxItem";
    list->AddChild(item);
    ScrollBarShape bar;
    bar.length = 100;
    list->AddChild(ScrollBarDescriptor(u"vBar", bar, [](LLayoutDescriptor &l) {
      l.xIsDocked = l.yIsDocked = true;
      l.xPositionRel = 1;
      l.xPlacementAnchor = 1;
      l.xSizeAbs = 20;
      l.ySizeToKind = LLayoutDescriptor::kToClient;
      l.ySizeRel = 1;
    }));
    combo->AddChild(list);
    comboControl = LControl::Create<LComboBox>(top, combo);
    LComboBox &box = this->combo();
    for (int n = 0; n < 100; ++n) {
      StringW text;
      text.Format(u"item %d", n);
      box.AddItem(text);
    }
    box.SetSelectedIndex(50);
    box.SetFocus(true);
  }
  LComboBox &combo() { return static_cast<LComboBox &>(*comboControl); }
  RCPtr<LControl> comboControl;
};

ComboSetting &TheComboSetting() {
  static ComboSetting *setting = new ComboSetting;
  return *setting;
}

void BM_ComboBoxOpenedAndClosed(benchmark::State &state) {
  ComboSetting &s = TheComboSetting();
  LComboBox &combo = s.combo();
  for (auto _ : state) {
    combo.ShowDropDown(true);
    combo.SetFocus(true);  // takes the focus back, which closes the list
    s.DropStepRecords();
  }
  state.counters["list_px"] = combo.GetListBox()->GetRect().height;
}
BENCHMARK(BM_ComboBoxOpenedAndClosed);

void BM_ListShownAndHiddenWithoutPlacement(benchmark::State &state) {
  ComboSetting &s = TheComboSetting();
  LListBox &list = *s.combo().GetListBox();
  for (auto _ : state) {
    list.SetVisible(true);
    list.SetFocus(true);
    list.SetVisible(false);
    s.combo().SetFocus(true);
    s.DropStepRecords();
  }
}
BENCHMARK(BM_ListShownAndHiddenWithoutPlacement);

}  // namespace
