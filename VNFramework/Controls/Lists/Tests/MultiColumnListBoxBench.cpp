// A two-column list of 5,000 rows sorted by a click on its second header
// (ascending and descending in turn), next to std::stable_sort of the same
// texts' row indices under the same comparison; and every row of both
// columns rewritten through SetItemData, the order reversed each time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "BenchStage.h"
#include "Controls/FrameworkControls.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr LONG kTableRows = 5000;

LControl::String TableBenchName(const char16_t *format, LONG n) {
  LControl::String text;
  text.Format(format, n);
  return text;
}

// Column 1 "row <n>", column 2 "Name <k>" / "name <k>" in a scattered
// order (k = n x 2,957 mod 5,000, the case alternating).
StringW TableBenchKey(LONG n) { return TableBenchName(n % 2 ? u"Name %d" : u"name %d", n * 2957 % kTableRows); }

// A 300 x 300 table at the top of an 800 x 600 window: two columns of
// 14-pixel rows under two header buttons.
struct TableSetting : BenchStage {
  TableSetting() {
    for (const auto &[name, create] :
         {std::pair{u"Framework.Button", &LControl::Create<LButton>},
          std::pair{u"Framework.listboxNoScroll", &LControl::Create<LListBox>},
          std::pair{u"Framework.ListBoxItem", &LControl::Create<LListBoxItem>}})
      factory->RegisterControlCreateFunction(LControl::String(name), create);
    RCPtr<LControlDescriptor> table = ControlFixture::Descriptor(u"table", ControlFixture::At(0, 0, 300, 300));
    for (LONG n = 1; n <= 2; ++n) {
      RCPtr<LControlDescriptor> header = ControlFixture::Descriptor(
          TableBenchName(u"buttonColumnHeader%d", n).GetChars(), ControlFixture::At(150.0 * (n - 1), 0, 150, 20));
      header->className = u"Framework.Button";
      table->AddChild(header);
      RCPtr<LControlDescriptor> column = ControlFixture::Descriptor(
          TableBenchName(u"listboxNoScroll%d", n).GetChars(), ControlFixture::At(150.0 * (n - 1), 20, 150, 280));
      column->className = u"Framework.listboxNoScroll";
      RCPtr<LControlDescriptor> item = ControlFixture::Descriptor(u"templateItem", [](LLayoutDescriptor &l) {
        l.xSizeToKind = LLayoutDescriptor::kToClient;
        l.xSizeRel = 1;
        l.xSizeAbs = 0;  // the default 16 would add to the client width
        l.ySizeAbs = 14;
      });
      item->className = u"Framework.ListBoxItem";
      column->AddChild(item);
      table->AddChild(column);
    }
    tableControl = LControl::Create<LMultiColumnListBox>(top, table);
    for (LONG n = 0; n < kTableRows; ++n) {
      Column(0).InsertItem(n, RCPtr<LTaggableObject>(new LWrappedString(TableBenchName(u"row %d", n))));
      Column(1).InsertItem(n, RCPtr<LTaggableObject>(new LWrappedString(TableBenchKey(n))));
      keys.push_back(TableBenchKey(n));
    }
  }
  LListBox &Column(LONG n) {
    return dynamic_cast<LListBox &>(*tableControl->FindChildControl(TableBenchName(u"listboxNoScroll%d", n + 1)));
  }
  void ClickHeader() {
    const RCPtr<LControl> &header = tableControl->FindChildControl(LControl::String(u"buttonColumnHeader2"));
    UITarget &input = static_cast<UITarget &>(*header);
    services.mousePosition = PointT<LONG>(155, 5);
    services.mouseButtons = 1;
    input.MouseEnter();
    input.MouseDown(LMouseButtonParam::Create(1, PointT<LONG>(5, 5), 0, false, 1));
    services.mouseButtons = 0;
    input.MouseUp(LMouseButtonParam::Create(1, PointT<LONG>(5, 5), 0, false, 0));
    input.MouseLeave();
    DropStepRecords();
  }

  RCPtr<LControl> tableControl;
  std::vector<StringW> keys;
};

TableSetting &TheTableSetting() {
  static TableSetting *setting = new TableSetting;
  return *setting;
}

void BM_TableSortedByAHeaderClick(benchmark::State &state) {
  TableSetting &s = TheTableSetting();
  for (auto _ : state) s.ClickHeader();
  state.counters["rows"] = kTableRows;
}
BENCHMARK(BM_TableSortedByAHeaderClick);

// Each column's 5,000 records given again one by one through SetItemData,
// as a caller moving rows itself writes them: most rows are as wide as the
// widest ("row 1000" .. "row 4999").
void BM_TableRowsRewrittenThroughSetItemData(benchmark::State &state) {
  TableSetting &s = TheTableSetting();
  std::vector<RCPtr<LTaggableObject>> texts[2];
  for (LONG n = 0; n < kTableRows; ++n) {
    texts[0].emplace_back(new LWrappedString(TableBenchName(u"row %d", n)));
    texts[1].emplace_back(new LWrappedString(TableBenchKey(n)));
  }
  bool reversed = false;
  for (auto _ : state) {
    reversed = !reversed;
    for (LONG c = 0; c < 2; ++c)
      for (LONG n = 0; n < kTableRows; ++n)
        s.Column(c).SetItemData(n, texts[c][static_cast<size_t>(reversed ? kTableRows - 1 - n : n)]);
    s.DropStepRecords();
  }
  state.counters["rows"] = kTableRows;
}
BENCHMARK(BM_TableRowsRewrittenThroughSetItemData);

// The row indices of the same texts, stable-sorted without case, the
// direction alternating.
void BM_StableSortOfTheSameTexts(benchmark::State &state) {
  TableSetting &s = TheTableSetting();
  std::vector<unsigned> order(s.keys.size());
  bool ascending = true;
  for (auto _ : state) {
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
      const int compared = CompareWide(s.keys[a].GetChars(), s.keys[b].GetChars(), false);
      return ascending ? compared < 0 : compared > 0;
    });
    ascending = !ascending;
    benchmark::DoNotOptimize(order.data());
  }
  state.counters["rows"] = kTableRows;
}
BENCHMARK(BM_StableSortOfTheSameTexts);

}  // namespace
