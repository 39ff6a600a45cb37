// Creating a 200-control tree from its skin, and laying that tree out again
// after its window was resized, next to cloning the tree's 200 layout
// descriptors (the copying creation cannot avoid).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "FixedMeasuringRenderer.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using String = StringT<WCHAR, char>;

// 20 panels in a column, each with 9 children: a label filling its width,
// four buttons in a row placed against each other, and four fixed ones.
std::string TreeSkin() {
  // The skin holds one mainControl that fills the client, and the loop below adds its panels.
  std::string xml = R"(<Root><Application Name="Bench"><Skins><Skin Name="S">
<SubControl Class="Control" Name="mainControl" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0"
            YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">)";
  for (int p = 0; p < 20; ++p) {
    const std::string panel = "panel" + std::to_string(p);
    // The first panel starts at the client's top (rel 0). Each later one starts at the bottom of
    // the one before it (rel 1), 30 high.
    const std::string above = p == 0 ? "Client" : "panel" + std::to_string(p - 1);
    xml += "<SubControl Class=\"Control\" Name=\"" + panel + "\" YPositionToControl=\"" + above +
           "\" YPositionRel=\"" + (p == 0 ? "0" : "1") +
           "\" XSizeToControl=\"Client\" XSizeRel=\"1\" XSizeAbs=\"0\" YSizeAbs=\"30\">";
    // The label's width is the client width minus 8, starting at 4, so it leaves 4 on each side.
    xml += "<SubControl Class=\"Control\" Name=\"label\" XSizeToControl=\"Client\" XSizeRel=\"1\" XSizeAbs=\"-8\" "
           "XPositionAbs=\"4\" YSizeAbs=\"12\"/>";
    for (int b = 0; b < 4; ++b) {
      // The first button is 2 from the client's left. Each later one is 2 right of the previous
      // button. Each is 0.2 of the client wide, at least 20.
      const std::string left = b == 0 ? "Client" : "button" + std::to_string(b - 1);
      xml += "<SubControl Class=\"Control\" Name=\"button" + std::to_string(b) + "\" XPositionToControl=\"" + left +
             "\" XPositionRel=\"" + (b == 0 ? "0" : "1") + "\" XPositionAbs=\"2\" YPositionAbs=\"14\" XSizeToControl=\"Client\" "
             "XSizeRel=\"0.2\" XSizeAbs=\"0\" YSizeAbs=\"14\" XMinSizeAbs=\"20\"/>";
    }
    // The fixed controls are anchored at their right edges, 4 + 20 × f from the client's right: 4,
    // 24, 44 and 64, each 16 wide.
    for (int f = 0; f < 4; ++f)
      xml += "<SubControl Class=\"Control\" Name=\"fixed" + std::to_string(f) + "\" XPlacementAnchor=\"1\" "
             "XPositionRel=\"1\" XPositionAbs=\"-" + std::to_string(4 + 20 * f) + "\" YPositionAbs=\"14\" XSizeAbs=\"16\" "
             "YSizeAbs=\"14\"/>";
    xml += "</SubControl>";
  }
  // In all: 1 mainControl + 20 panels + 20 × 9 children = 201 controls, of which 200 are below
  // mainControl.
  return xml + "</SubControl></Skin></Skins></Application></Root>";
}

struct Setting {
  Setting() {
    services.clientRect = RectT<LONG>(0, 0, 800, 600);
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new FixedMeasuringRenderer);
    // The Class="Control" elements in the skin are created as plain LControls.
    factory->RegisterControlCreateFunction(String(u"Control"), &LControl::Create<LControl>);
    const std::string xml = TreeSkin();
    factory->Parse(xml.c_str(), xml.size());
    // Index 0 selects the skin "S", which is the only one.
    factory->SetCurrentSkinIndex(0);
    app->AddRootWindow(root);
    // The resize benchmark calls GetScreenRect again after each change to the services' client
    // rect.
    root->GetScreenRect();
  }

  // The members start in this order: root takes &services and app takes factory, so both must
  // already exist.
  RecordingWindowServices services;
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Bench"));
  RCPtr<TestApplication> app = TestApplication::Create(factory);
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
};

Setting &TheSetting() {
  // The setting is never deleted. One instance serves all three benchmarks until the process ends.
  static Setting *setting = new Setting;
  return *setting;
}

// CountControls counts the control itself plus all its descendants, by recursion.
LONG CountControls(const LControl &control) {
  LONG count = 1;
  for (LONG k = 0; k < control.GetChildren().GetCount(); ++k)
    count += CountControls(*control.GetChildren().GetAt(k, LControl::kInsertionOrder));
  return count;
}

// CollectLayouts collects only the descendants' layout records and not the record it starts from,
// hence 200 rather than 201.
void CollectLayouts(const LControlDescriptor &descriptor, std::vector<RCPtr<LLayoutDescriptor>> &layouts) {
  for (LONG k = 0; k < descriptor.children.GetCount(); ++k) {
    const LControlDescriptor &child = **descriptor.children.GetAt(k);
    layouts.push_back(child.layoutDescriptor);
    CollectLayouts(child, layouts);
  }
}

void CreateTree(benchmark::State &state) {
  Setting &s = TheSetting();
  for (auto _ : state) {
    // Each iteration builds a fresh tree from the skin, so the timing covers the whole creation.
    RCPtr<LControl> tree = s.factory->CreateControlFromLayout(String(u"mainControl"), s.root);
    if (CountControls(*tree) != 201) state.SkipWithError("the tree is not whole");
    // Clearing the recorded window calls keeps the record from growing across iterations.
    s.services.calls.clear();
  }
}
BENCHMARK(CreateTree)->Unit(benchmark::kMicrosecond);

void RelayoutAfterResize(benchmark::State &state) {
  Setting &s = TheSetting();
  // The tree is built once. Only the relayout is timed.
  RCPtr<LControl> tree = s.factory->CreateControlFromLayout(String(u"mainControl"), s.root);
  LONG width = 800;
  for (auto _ : state) {
    // Alternating between 800 and 801 makes every iteration a real change of size.
    width = width == 800 ? 801 : 800;
    s.services.clientRect.width = width;
    s.root->GetScreenRect();
    tree->OnSize();
    // mainControl fills the client, so its width must equal the new client width.
    if (tree->GetRect().width != width) state.SkipWithError("the tree did not follow the window");
  }
  s.services.calls.clear();
}
BENCHMARK(RelayoutAfterResize)->Unit(benchmark::kMicrosecond);

void CloneLayoutDescriptors(benchmark::State &state) {
  Setting &s = TheSetting();
  std::vector<RCPtr<LLayoutDescriptor>> layouts;
  CollectLayouts(*s.factory->FindLayout(String(u"mainControl")), layouts);
  if (layouts.size() != 200) state.SkipWithError("not 200 descriptors");
  // The clones are sized in advance, so the loop times only Clone and the assignment.
  std::vector<RCPtr<LLayoutDescriptor>> clones(layouts.size());
  for (auto _ : state)
    for (size_t k = 0; k < layouts.size(); ++k) clones[k] = layouts[k]->Clone();
}
BENCHMARK(CloneLayoutDescriptors)->Unit(benchmark::kMicrosecond);

}  // namespace
