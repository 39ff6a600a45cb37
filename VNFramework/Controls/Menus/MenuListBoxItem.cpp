/*
 * Passes the look to the checked-row code and ignores that call's result.
 */
#include "Controls/Menus/MenuListBoxItem.h"

namespace VN {

HRESULT LMenuListBoxItem::ShowItemLook(LONG look, bool flag) {
  LCheckedListBoxItem::ShowItemLook(look, flag);
  return 1;
}

}  // namespace VN
