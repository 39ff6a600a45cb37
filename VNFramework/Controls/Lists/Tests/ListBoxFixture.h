// What the list box tests share: list boxes made from descriptors as a skin
// gives them (a "templateItem" of class "Framework.ListBoxItem", optionally
// a vertical "vBar"), records named "record <n>", a listener for the list's
// notifications and the pointer steps that click rows.
#pragma once

#include <string>
#include <vector>

#include "Controls/FrameworkControls.h"
#include "HeardIds.h"
#include "PointerSteps.h"
#include "ScrollBarSkin.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN::Testing {

// A list box with the settings no skin gives, and counts of its hooks.
class TestListBox : public LListBox {
 public:
  using LListBox::LListBox;
  using LListBox::SetSelectionSettings;
  using LListBox::SetSorted;
  HRESULT OnItemActivated() override {
    ++activations;
    return LListBox::OnItemActivated();
  }
  HRESULT OnSelectionChanged() override {
    ++selectionHooks;
    return LListBox::OnSelectionChanged();
  }
  bool IsItemSelectable(LONG i) override { return i != unselectable; }

  int activations = 0;
  int selectionHooks = 0;
  LONG unselectable = -1;
};

struct ListShape {
  double width = 200;
  double height = 100;
  double itemHeight = 14;
  bool vBar = false;
  const char16_t *itemClass = u"Framework.ListBoxItem";
};

class ListBoxFixture : public ControlFixture {
 public:
  static RCPtr<LTaggableObject> Text(const char16_t *text) {
    return RCPtr<LTaggableObject>(new LWrappedString(StringW(text)));
  }
  static StringW RecordText(LONG n) {
    StringW text;
    text.Format(u"record %d", n);
    return text;
  }

 protected:
  ListBoxFixture() {
    services.active = true;  // the window's buttons count for captures
    RegisterScrollBar(*factory);
    factory->RegisterControlCreateFunction(String(u"Framework.ListBoxItem"), &LControl::Create<LListBoxItem>);
    factory->RegisterControlCreateFunction(String(u"Framework.CheckedListBoxItem"),
                                           &LControl::Create<LCheckedListBoxItem>);
    top = MakeTop([](LLayoutDescriptor &l) {
      l.xSizeAbs = 400;
      l.ySizeAbs = 300;
    });
  }
  ~ListBoxFixture() override {
    heard->UnregisterFromAll();
    top->SetRootWindow(RCPtr<LRootWindow>());
  }

  // The list's descriptor: the template fills the client width.
  static RCPtr<LControlDescriptor> ListDescriptor(const ListShape &shape) {
    RCPtr<LControlDescriptor> list = Descriptor(u"list", At(0, 0, shape.width, shape.height));
    RCPtr<LControlDescriptor> item = Descriptor(u"templateItem", [&](LLayoutDescriptor &l) {
      l.xSizeToKind = LLayoutDescriptor::kToClient;
      l.xSizeRel = 1;
      l.xSizeAbs = 0;  // the default 16 would add to the client width
      l.ySizeAbs = shape.itemHeight;
    });
    item->className = shape.itemClass;
    list->AddChild(item);
    if (shape.vBar) {
      ScrollBarShape bar;
      bar.length = shape.height;
      list->AddChild(ScrollBarDescriptor(u"vBar", bar, [&](LLayoutDescriptor &l) {
        l.xIsDocked = l.yIsDocked = true;
        l.xPositionRel = 1;
        l.xPlacementAnchor = 1;
        l.xSizeAbs = 20;
        l.ySizeToKind = LLayoutDescriptor::kToClient;
        l.ySizeRel = 1;
      }));
    }
    return list;
  }

  template <class T = TestListBox>
  T &MakeList(const ListShape &shape = ListShape(), bool withParent = true) {
    listControl = LControl::Create<T>(withParent ? top : RCPtr<LControl>(), ListDescriptor(shape));
    return static_cast<T &>(*listControl);
  }

  static void Fill(LListBox &list, LONG count) {
    for (LONG n = 0; n < count; ++n) list.InsertItem(n, RCPtr<LTaggableObject>(new LWrappedString(RecordText(n))));
  }

  void Listen(LListBox &list) {
    for (const char16_t *id : {u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED", u"NID_ITEM_DOUBLE_CLICKED",
                               u"NID_ITEM_CHECK_CHANGE", u"NID_ITEM_CHECKBOX_CLICKED"})
      heard->RegisterNotification(RCPtr<LNotificationDistributor>(&list), id);
  }

  // A left click in the middle of a control; the second click of a double
  // click when asked.
  void Click(const RCPtr<LControl> &control, bool doubleClick = false) {
    const RectT<double> r = control->GetRootWindowRect();
    const PointT<LONG> window(RoundToPixel(r.x + r.width / 2), RoundToPixel(r.y + r.height / 2));
    services.mousePosition = window;
    services.mouseButtons = 1;
    const PointT<LONG> local(RoundToPixel(r.width / 2), RoundToPixel(r.height / 2));
    static_cast<UITarget &>(*control).MouseEnter();
    static_cast<UITarget &>(*control).MouseDown(LMouseButtonParam::Create(1, local, 0, doubleClick, 1));
    services.mouseButtons = 0;
    static_cast<UITarget &>(*control).MouseUp(LMouseButtonParam::Create(1, local, 0, false, 0));
    static_cast<UITarget &>(*control).MouseLeave();
  }

  static HRESULT Key(LControl &control, DWORD code) {
    KeyCode key;
    key.code = code;
    return control.OnKeyDown(LKeyParam::Create(key, 1));
  }

  static std::vector<std::string> Texts(LListBox &list) {
    std::vector<std::string> texts;
    for (LONG i = 0; i < list.GetItemCount(); ++i) texts.push_back(list.GetItemText(i).ToNarrow().GetChars());
    return texts;
  }

  RCPtr<LControl> top;
  RCPtr<LControl> listControl;
  RCPtr<HeardIds> heard{new HeardIds};
};

}  // namespace VN::Testing
