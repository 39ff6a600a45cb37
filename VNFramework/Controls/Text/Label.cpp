/*
 * Makes a label show its own text as its tooltip while that text is clipped, and otherwise falls
 * back to the control's tooltip.
 */
#include "Controls/Text/Label.h"

namespace VN {

HRESULT LLabel::OnInitialized() {
  LControl::OnInitialized();
  SetFocusable(true);
  return S_OK;
}

LControl::String LLabel::GetToolTipText() { return IsTextClipped() ? GetText() : LControl::GetToolTipText(); }

}  // namespace VN
