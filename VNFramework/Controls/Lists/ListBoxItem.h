// One row of a list box: an item control that shows whichever record the
// list box binds to it (Controls/Lists/ListBox.h). Its value is the record's
// selected value (0.0 or 1.0); its 14 looks follow its state:
//
//   not selected: 0 normal, 1 hot, 2 pressed (3..5 the same marked), 6 disabled
//   selected:     7 normal, 8 hot, 9 pressed (10..12 the same marked)
//   13: blank, or disabled and selected
//
// Contracts:
// - Selected means a value of at least 0.5; hot means the mouse-over or the
//   hover condition. While the item holds the capture with the left-drag
//   condition a hot item shows pressed and a cold one hot; otherwise a held
//   capture shows normal.
// - A blank item shows no text and look 13 whatever its other state.
// - In menu mode the item hands the start of a mouse capture to its list box
//   (the point in the list's coordinates), so that the list holds the drag
//   and the release.
// - The item never takes the keyboard focus; its tooltip is its own text
//   while that text is clipped, else the list's.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"

namespace VN {

// The parameter of a list box's item condition notifications: the item
// control's condition change and which record it shows.
class LItemConditionsParam : public LConditionsParam {
 public:
  static RCPtr<LItemConditionsParam> Create(const LConditionsParam &conditions, LONG item, LONG look, bool over);

  LONG itemIndex;
  LONG lookIndex;
  BYTE mouseOver;

 protected:
  LItemConditionsParam(const LConditionsParam &conditions, LONG item, LONG look, bool over)
      : LConditionsParam(conditions.previousConditions, conditions.newConditions, conditions.point),
        itemIndex(item), lookIndex(look), mouseOver(over ? 1 : 0) {}
};

class LListBoxItem : public LControl {
 public:
  using LControl::LControl;

  // Added after the base control's operations: the look of the state.
  virtual LONG GetStateLookIndex();

  HRESULT OnValueChanged() override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT Initialize() override;
  String GetToolTipText() override;
  HRESULT BeginMouseCapture(LONG button, LONG x, LONG y) override;

  // Each updates the look when the flag changed; a blank item loses its text.
  void SetMarked(bool marked);
  void SetBlank(bool blank);
  void SetMenuMode(bool menuMode) { m_menuMode = menuMode ? 1 : 0; }
  bool IsMarked() const { return m_marked != 0; }
  bool IsBlank() const { return m_blank != 0; }
  bool IsMenuMode() const { return m_menuMode != 0; }

  // Shows the look of the current state over the whole item.
  void UpdateLook();

 private:
  BYTE m_marked = 0;
  BYTE m_menuMode = 0;
  BYTE m_blank = 0;
};

}  // namespace VN
