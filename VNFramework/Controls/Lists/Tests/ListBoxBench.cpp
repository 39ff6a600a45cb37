// A list box of 10,000 records scrolled one item at a time through its rows
// (every visible row bound to its new record: text, value, marked, enabled,
// blank), next to setting the same texts on the same number of plain
// labels; and a page at a time.

#include <benchmark/benchmark.h>

#include <vector>

#include "BenchStage.h"
#include "Controls/FrameworkControls.h"
#include "KitLooks.h"
#include "ScrollBarSkin.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr LONG kRecords = 10000;

StringW BenchRecordText(LONG n) {
  StringW text;
  text.Format(u"record %d", n);
  return text;
}

// A 400 x 300 list at the top of an 800 x 600 window with a docked vertical
// bar and 14-pixel rows of one text look, holding 10,000 records; beside it
// as many labels (one text look each) as the list has rows.
struct ListSetting : BenchStage {
  ListSetting() {
    services.mousePosition = PointT<LONG>(700, 500);  // over neither
    factory->RegisterControlCreateFunction(String(u"Framework.ListBoxItem"), &LControl::Create<LListBoxItem>);
    RegisterScrollBar(*factory);

    RCPtr<LControlDescriptor> list = ControlFixture::Descriptor(u"list", ControlFixture::At(0, 0, 400, 300));
    RCPtr<LControlDescriptor> item = ControlFixture::Descriptor(u"templateItem", [](LLayoutDescriptor &l) {
      l.xSizeToKind = LLayoutDescriptor::kToClient;
      l.xSizeRel = 1;
      l.xSizeAbs = 0;  // the default 16 would add to the client width
      l.ySizeAbs = 14;
    });
    item->className = u"Framework.ListBoxItem";
    item->SetSkinDescriptor(TextSkin());
    list->AddChild(item);
    ScrollBarShape shape;
    shape.length = 300;
    list->AddChild(ScrollBarDescriptor(u"vBar", shape, [](LLayoutDescriptor &l) {
      l.xIsDocked = l.yIsDocked = true;
      l.xPositionRel = 1;
      l.xPlacementAnchor = 1;
      l.xSizeAbs = 20;
      l.ySizeToKind = LLayoutDescriptor::kToClient;
      l.ySizeRel = 1;
    }));
    listControl = LControl::Create<LListBox>(top, list);
    LListBox &box = this->list();
    box.SetItemCount(kRecords);
    for (LONG n = 0; n < kRecords; ++n)
      box.SetItem(n, RCPtr<LTaggableObject>(new LWrappedString(BenchRecordText(n))), 0, false, false);

    for (LONG k = 0; k < box.GetItemControlCount(); ++k) {
      StringW name;
      name.Format(u"label%d", k);
      RCPtr<LControlDescriptor> label = ControlFixture::Descriptor(name.GetChars(), ControlFixture::At(400, 14.0 * k, 380, 14));
      label->SetSkinDescriptor(TextSkin());
      labels.push_back(LControl::Create<LLabel>(top, label));
    }
  }
  static RCPtr<LSkinDescriptor> TextSkin() {
    RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(u"text");
    skin->lookList = RCPtr<LLookList>(new LLookList);
    skin->lookList->Add(SolidLook(0xFFFFFFFF, 0, true));
    return skin;
  }
  LListBox &list() { return static_cast<LListBox &>(*listControl); }

  RCPtr<LControl> listControl;
  std::vector<RCPtr<LControl>> labels;
};

ListSetting &TheListSetting() {
  static ListSetting *setting = new ListSetting;
  return *setting;
}

// Argument: items per step (1 a line, 21 a page); from the top to the end
// and round again.
void BM_ListBoxScrolledThroughItsRows(benchmark::State &state) {
  ListSetting &s = TheListSetting();
  LListBox &list = s.list();
  const LONG step = static_cast<LONG>(state.range(0));
  const LONG lastTop = kRecords - (list.GetItemControlCount() - 1);
  LONG topIndex = 0;
  for (auto _ : state) {
    topIndex = topIndex + step > lastTop ? 0 : topIndex + step;
    list.SetScrollOffset(PointT<double>(0, 14.0 * topIndex));
    s.DropStepRecords();
  }
  state.counters["rows"] = list.GetItemControlCount();
}
BENCHMARK(BM_ListBoxScrolledThroughItsRows)->Arg(1)->Arg(21);

// The same texts (records from the next top index) set on as many labels.
void BM_LabelsGivenTheSameTexts(benchmark::State &state) {
  ListSetting &s = TheListSetting();
  const LONG step = static_cast<LONG>(state.range(0));
  const LONG rows = static_cast<LONG>(s.labels.size());
  const LONG lastTop = kRecords - (rows - 1);
  LONG topIndex = 0;
  for (auto _ : state) {
    topIndex = topIndex + step > lastTop ? 0 : topIndex + step;
    for (LONG k = 0; k < rows; ++k) s.labels[static_cast<size_t>(k)]->SetText(s.list().GetItemText(topIndex + k));
    s.DropStepRecords();
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_LabelsGivenTheSameTexts)->Arg(1)->Arg(21);

}  // namespace
