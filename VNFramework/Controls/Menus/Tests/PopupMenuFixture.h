// What the popup menu tests share: popups made from a skin's descriptor (a
// "templateItem" row of class "Framework.MenuItem" with 14 looks, a
// "checkBox" button and a "hotKeyLabel"), under an owner that logs the
// commands it receives and can answer item states, and menus from string
// pairs.
#pragma once

#include <string>
#include <vector>

#include "ControlBase/Input/InputParams.h"
#include "KitLooks.h"
#include "ListBoxFixture.h"
#include "NarrowText.h"

namespace VN::Testing {

// A control that logs the commands it receives with their row and level,
// and answers QueryCommandState from `answers` (by command id).
class MenuOwner : public LControl {
 public:
  using LControl::LControl;
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    RCPtr<LMenuActivationParam> param(notification->GetParameter());
    if (!param) return LControl::ReceiveNotification(sender, notification);
    log->ids.push_back(Narrow(StringW(notification->GetID())) + " row " + std::to_string(param->value) +
                       (param->menu.Get() == level ? " of the level" : " of another level") +
                       (sender ? " from a sender" : ""));
    return S_OK;
  }
  HRESULT QueryCommandState(const RCPtr<LMenuDescriptor> &, LONG, const StringW &commandId,
                            MenuItemInfo &info) override {
    for (const auto &[id, answer] : answers)
      if (commandId == StringW(id)) {
        info = answer;
        return S_OK;
      }
    return 1;
  }

  RCPtr<HeardIds> log{new HeardIds};
  const LMenuDescriptor *level = nullptr;
  std::vector<std::pair<const char16_t *, MenuItemInfo>> answers;
};

class PopupMenuFixture : public ListBoxFixture {
 public:
  // The popup's skin: 120 wide at (x, y); rows of 14 with 14 looks.
  static RCPtr<LControlDescriptor> PopupDescriptor(const char16_t *name = u"popup", double x = 0, double y = 0);
  static void RegisterMenuClasses(LControlFactory &factory) {
    RegisterScrollBar(factory);
    factory.RegisterControlCreateFunction(String(u"Framework.PopupMenu"), &LControl::Create<LPopupMenu>);
    factory.RegisterControlCreateFunction(String(u"Framework.MenuItem"), &LControl::Create<LMenuListBoxItem>);
  }

 protected:
  PopupMenuFixture() {
    RegisterMenuClasses(*factory);
    services.active = true;
    root->SetRootControl(top);
    owner = LControl::Create<MenuOwner>(top, Descriptor(u"owner", At(0, 0, 50, 50)));
  }
  ~PopupMenuFixture() override {
    Owner().log->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  static RCPtr<LMenuDescriptor> Menu(std::initializer_list<std::pair<const char16_t *, const char16_t *>> list) {
    LMenuDescriptor::Pairs pairs;
    for (const auto &[key, value] : list) pairs.emplace_back(StringW(key), StringW(value));
    return LMenuDescriptor::BuildFromStrings(pairs);
  }

  // A shown popup with the menu under the owner.
  LPopupMenu &MakePopup(const RCPtr<LMenuDescriptor> &menu, double x = 0, double y = 0,
                        const char16_t *name = u"popup") {
    popupControl = factory->CreateControlFromDescriptor(PopupDescriptor(name, x, y), owner);
    LPopupMenu &popup = static_cast<LPopupMenu &>(*popupControl);
    EXPECT_EQ(popup.SetMenu(menu), S_OK);
    popup.SetVisible(true);
    Owner().level = popup.GetMenu().Get();
    Owner().log->RegisterNotification(RCPtr<LNotificationDistributor>(popupControl), u"NID_ITEM_ACTIVATED");
    return popup;
  }

  MenuOwner &Owner() { return static_cast<MenuOwner &>(*owner); }
  static LMenuListBoxItem &Row(LPopupMenu &popup, LONG k) {
    return static_cast<LMenuListBoxItem &>(*popup.GetItemControl(k));
  }
  void IdleAt(DWORD tick) {
    app->tickCount = tick;
    root->ProcessNotifications(true);
  }

  RCPtr<LControl> owner;
  RCPtr<LControl> popupControl;
};

inline RCPtr<LControlDescriptor> PopupMenuFixture::PopupDescriptor(const char16_t *name, double x, double y) {
  RCPtr<LControlDescriptor> popup = Descriptor(name, At(x, y, 120, 100, false));
  popup->className = u"Framework.PopupMenu";
  RCPtr<LControlDescriptor> row = Descriptor(u"templateItem", [](LLayoutDescriptor &l) {
    l.xSizeToKind = LLayoutDescriptor::kToClient;
    l.xSizeRel = 1;
    l.xSizeAbs = 0;  // the default 16 would add to the client width
    l.ySizeAbs = 14;
  });
  row->className = u"Framework.MenuItem";
  RCPtr<LSkinDescriptor> looks = LSkinDescriptor::Create(u"row");
  looks->lookList = RCPtr<LLookList>(new LLookList);
  for (DWORD k = 0; k < 14; ++k) looks->lookList->Add(SolidLook(0xFF000000 | k));
  row->SetSkinDescriptor(looks);
  RCPtr<LControlDescriptor> box = Descriptor(u"checkBox", At(2, 2, 10, 10));
  box->className = u"Framework.Button";
  row->AddChild(box);
  row->AddChild(Descriptor(u"hotKeyLabel", At(70, 0, 40, 14)));
  popup->AddChild(row);
  return popup;
}

}  // namespace VN::Testing
