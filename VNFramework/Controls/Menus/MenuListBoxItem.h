// One row of a popup menu (Controls/Menus/PopupMenu.h): a checked list row cloned
// from the menu's "templateItem", with the children "checkBox" (the check
// mark) and "hotKeyLabel" (the shortcut text, filled by the popup). A type
// of its own so that the menu code recognises its rows.
//
// Contracts:
// - ShowItemLook shows the look as a checked row does and answers 1 even
//   when the row has no such look: a skin may leave menu looks out.
// - UI thread only.
#pragma once

#include "Controls/Lists/CheckedListBox.h"

namespace VN {

class LMenuListBoxItem : public LCheckedListBoxItem {
 public:
  using LCheckedListBoxItem::LCheckedListBoxItem;

  HRESULT ShowItemLook(LONG look, bool flag) override;
};

}  // namespace VN
