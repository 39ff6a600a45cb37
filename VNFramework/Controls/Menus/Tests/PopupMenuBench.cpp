// A popup menu of 30 items built from a control's string table and opened
// at the pointer (the tree, the popup made from its skin with its rows, the
// shortcut texts, the item states, placed, shown and focused), then closed;
// next to building the same tree from the same table alone.

#include <benchmark/benchmark.h>

#include <string>

#include "PopupMenuFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// An owner whose string table holds the menu "CONTEXT_MENU.<n>.NID_CMD<n>"
// (every tenth entry a separator), the first ten commands bound to hot keys.
class BenchOwner : public LControl {
 public:
  using LControl::LControl;
  const RCPtr<LStringTable> &GetStringTable() const override { return table; }
  RCPtr<LStringTable> table = LStringTable::Create();
};

struct MenuSetting {
  MenuSetting() {
    services.clientRect = RectT<LONG>(0, 0, 800, 600);
    services.active = true;
    services.mousePosition = PointT<LONG>(300, 200);
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    factory->RegisterControlCreateFunction(String(u"Control"), &LControl::Create<LControl>);
    PopupMenuFixture::RegisterMenuClasses(*factory);
    app->AddRootWindow(root);
    root->GetScreenRect();
    top = LControl::Create<LControl>(RCPtr<LControl>(),
                                     ControlFixture::Descriptor(u"top", ControlFixture::At(0, 0, 800, 600)));
    root->SetRootControl(top);
    owner = LControl::Create<BenchOwner>(top, ControlFixture::Descriptor(u"owner", ControlFixture::At(0, 0, 800, 600)));
    LStringTable &table = *static_cast<BenchOwner &>(*owner).table;
    for (int n = 0; n < 30; ++n) {
      const std::string id = "CONTEXT_MENU." + std::to_string(n) + ".NID_CMD" + std::to_string(n);
      const std::string text = n % 10 == 9 ? "-" : "Command number " + std::to_string(n) + "|Runs command " +
                                                       std::to_string(n);
      table.SetString(String(id.c_str()), String(text.c_str()));
      if (n < 10) {
        const std::string key = "Ctrl+VKEY_F" + std::to_string(n + 1);
        root->GetHotKeyManager()->AddHotKey(KeyCode::ParseShortcut(StringW(key.c_str())),
                                            StringW(("NID_CMD" + std::to_string(n)).c_str()));
      }
    }
    popupDescriptor = PopupMenuFixture::PopupDescriptor(u"contextMenu");
  }
  RCPtr<LMenuDescriptor> LoadMenu() {
    RCPtr<LMenuDescriptor> menu;
    RCPtrArray<LMenuDescriptor, 1, 0> menus;
    owner->LoadMenusFromStringTable(menus);
    if (menus.GetCount() > 0) menu = *menus.GetAt(0);
    return menu;
  }

  RecordingWindowServices services;
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Bench"));
  RCPtr<TestApplication> app = TestApplication::Create(factory);
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<LControl> top;
  RCPtr<LControl> owner;
  RCPtr<LControlDescriptor> popupDescriptor;
};

MenuSetting &TheMenuSetting() {
  static MenuSetting *setting = new MenuSetting;
  return *setting;
}

void BM_PopupMenuOf30BuiltAndOpened(benchmark::State &state) {
  MenuSetting &s = TheMenuSetting();
  LONG rows = 0;
  for (auto _ : state) {
    RCPtr<LControl> created = s.factory->CreateControlFromDescriptor(s.popupDescriptor, s.owner);
    LPopupMenu &popup = static_cast<LPopupMenu &>(*created);
    popup.SetMenu(s.LoadMenu());
    popup.PlaceInRootWindow();
    rows = popup.GetItemControlCount();
    popup.Dismiss();
    s.owner->ProcessDeferredRemovals();
  }
  RectRegion taken;
  s.root->TakeInvalidRegion(taken);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PopupMenuOf30BuiltAndOpened);

void BM_MenuTreeOf30FromTheSameTable(benchmark::State &state) {
  MenuSetting &s = TheMenuSetting();
  LONG items = 0;
  for (auto _ : state) items = s.LoadMenu()->GetItemCount();
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_MenuTreeOf30FromTheSameTable);

}  // namespace
