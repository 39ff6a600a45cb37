// The scroll view: the base of every control whose content can be larger
// than itself. It keeps a client extent (the content's size), shows its
// "hBar" and "vBar" scroll bars only while the content does not fit, keeps
// the bars' values and its scroll offset in step both ways, scrolls on the
// wheel, and can take its extent from its children.
//
// Contracts:
// - Parts, optional and found by name in Initialize: "hBar" and "vBar"
//   (LScrollbar; another class counts as missing) and "corner" (its skin
//   sizes give the bar thicknesses). A bar is hidden by giving it (or the
//   corner it is laid out against) zero thickness, never by its visible
//   flag; a bar counts as shown when it is marked visible with a positive
//   size.
// - The bars' ranges are the scrollable pixels (0 .. content - viewport),
//   or in vertical step mode whole steps of verticalStep pixels; a bar's
//   "NID_VALUE_CHANGE" scrolls the view, and the view's own scrolling sets
//   the bars with its registration suspended, so neither answers the other
//   while other listeners still hear the bars.
// - SetClientExtent ignores changes of at most ten double epsilons
//   (result 1, nothing sent); LayoutBars does not re-enter.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Containers/ScrollBar.h"

namespace VN {

class LScrollView : public LControlWithHandler<LScrollView, LControl> {
 public:
  using LControlWithHandler::LControlWithHandler;

  // --- Virtual operations added after the base control's. ---
  // LayoutBars after a new client extent.
  virtual HRESULT OnClientExtentChanged();
  // After LayoutBars changed the viewport.
  virtual HRESULT OnViewportChanged();
  // After LayoutBars showed or hid a bar (flag always 0).
  virtual HRESULT OnScrollBarsChanged(LONG flag);

  // 1 when the extent is unchanged (nothing happens), else 0 and
  // "NID_CLIENT_EXTENT_CHANGE" sent.
  HRESULT SetClientExtent(double width, double height);
  // Mode 0 off, 1 width, 2 height, 3 both from the children, plus margins.
  HRESULT SetAutoClientExtent(LONG mode, LONG marginX, LONG marginY);
  // 1 in mode 0; 0 after setting the extent from the undocked children.
  HRESULT ComputeAutoExtent();
  // (vertical bar's width, horizontal bar's height), or the corner's size.
  PointT<double> GetBarThickness() const;
  HRESULT LayoutBars();
  // Axis 0 the horizontal bar, 1 the vertical one.
  HRESULT ShowBar(LONG axis, bool show);
  // The bars' ranges, steps and thumbs from the extent and the viewport.
  HRESULT UpdateBars();
  HRESULT BindBars();
  // In step mode the vertical offset moves in whole steps of `step` pixels
  // (list boxes: their item height); UpdateBars applies it.
  void SetVerticalStepMode(bool stepMode, LONG step) {
    m_verticalStepMode = stepMode;
    m_verticalStep = step;
  }

  const PointT<double> &GetClientExtent() const { return m_clientExtent; }
  const RCPtr<LScrollbar> &GetHorizontalBar() const { return m_hBar; }
  const RCPtr<LScrollbar> &GetVerticalBar() const { return m_vBar; }
  // Marked visible with a positive size.
  static bool IsBarShown(const RCPtr<LScrollbar> &bar);

  // --- Overridden operations. ---
  HRESULT BeginExtentChange() override;
  HRESULT EndExtentChange() override;
  HRESULT ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset) override;
  HRESULT OnChildLayoutChanged(const RCPtr<LControl> &child) override;
  HRESULT SetScrollOffset(const PointT<double> &offset) override;
  RectT<double> GetScrollRange() override;
  // The viewport: the client area less the shown bars.
  RectT<double> GetContentExtent() override;
  RectT<double> GetClientRect() override;
  HRESULT OnChildRemoved(const RCPtr<LControl> &child, LONG index) override;
  HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) override;
  // Line steps, a page with Shift; Alt turns the vertical wheel horizontal
  // when both bars are shown. 1 (to the parent) without a shown bar.
  HRESULT OnMouseWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT OnMouseHWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT Initialize() override;

 private:
  HRESULT OnBarValue(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  void FindParts();
  void RegisterBars();
  // The scroll pixels of one axis: max(0, extent - viewport).
  double ScrollableOn(LONG axis);
  void UpdatePixelBar(LONG axis, const RectT<double> &viewport);
  void UpdateStepBar(const RectT<double> &viewport);
  // Steps the bar by its line (or page) step, forwards or back.
  static void StepBar(LScrollbar &bar, bool page, bool forward);

  bool m_layingOutBars = false;
  bool m_scrolling = false;
  bool m_changingExtent = false;
  RCPtr<LScrollbar> m_hBar;
  RCPtr<LScrollbar> m_vBar;
  RCPtr<LControl> m_corner;
  PointT<double> m_clientExtent;
  double m_vBarWidth = 0;
  double m_hBarHeight = 0;
  bool m_verticalStepMode = false;
  LONG m_verticalStep = 1;
  LONG m_autoExtentMode = 0;
  LONG m_extentMarginX = 0;
  LONG m_extentMarginY = 0;
};

}  // namespace VN
