// The base of every visible element of the user interface. A control is made
// from a skin's control descriptor, lives in a tree whose top-level control
// is bound to one root window, places itself from its own copy of the
// descriptor's layout record, and shows its text through one look per look
// descriptor of the current skin.
//
// Contracts:
// - The 92 virtual operations keep the slot order of the declarations below.
// - Focus: at most one control has HasFocus, every ancestor of it
//   ContainsFocus and no other control either flag; the root window's focus
//   control is the holder. SetFocus fails (E_FAIL) while the holder refuses
//   to lose the focus; success is 0 or 1 (1 where the new focus path was
//   marked up the tree, as when a container such as the slider hands the
//   focus to a child), so callers test for a negative result, not for 0.
//   Keys: local hot keys, the siblings', the window's, then the
//   application's.
// - Menus: a right click shows the context menu in a popup that is a focus
//   boundary; an item named as a hot key delivers as that key would.
// - Mouse: input reaches a control visible and enabled with its ancestors
//   (a release also the capture holder); the capture ends with the last
//   held button, before the click; the drag mode is reset by every left
//   capture and armed by OnConditionsChanged or a listener.
// - Scrolling: the offset is whole numbers; children sit in content
//   coordinates, shown at client origin + position - offset; docked
//   children lay out again on every scroll. Axis motions step from
//   "NID_IDLE" on the application's clock and stop with Detach.
// - Drawing (Draw): every shown look under its opacity, the children once
//   per shown look; every state pushed is popped on every path. Controls
//   drawing outside their parents are appended to the draw list for the
//   root window's unclipped pass.
// - Hit testing (ControlAtPoint): the deepest control under the point whose
//   looks are not transparent there; a control drawing outside its parent
//   beats the controls beneath it by its effective Z layer.
// - Conditions: the word is computed from the inputs on every call; each
//   setter of an input announces a change synchronously through the
//   control's own distributor ("NID_CONDITION_CHANGE", then the groups).
// - Tree: a child's name is unique among its siblings (exact comparison);
//   the parent counts each child as one internal reference, so a tree whose
//   top-level control its owner releases is freed. Each control counts its
//   descendants that draw outside their parents (ClipToParent false).
// - Orders: insertion (0), Z (1: clipping children first, then fewer docked
//   axes, then Z_Order, then insertion) and tab (2: TabStop, then insertion),
//   both rebuilt lazily when a change stamp moved.
// - Idle: RegisterForIdle and UnregisterForIdle are counted; only the first
//   request registers for the root window's "NID_IDLE", and a request made
//   before the control reaches a root window registers when it does.
//   A child deferred for removal is hidden at once and detached at the next
//   "NID_IDLE".
// - Invalidation goes up the parents, cut to each clipping ancestor, to the
//   root window; a control attached to neither invalidates nothing.
// - UI thread only.
#pragma once

#include <cmath>
#include <map>
#include <vector>

#include <windows.h>

#include "ControlBase/Control/ConditionsParam.h"
#include "ControlBase/Skins/ControlDescriptor.h"
#include "ControlBase/Input/GlobalHotKeyManager.h"
#include "ControlBase/Skins/LayoutDescriptor.h"
#include "ControlBase/Drawing/Look.h"
#include "ControlBase/Input/MenuItemUpdater.h"
#include "ControlBase/Skins/StringTable.h"
#include "ControlBase/Input/UITarget.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TaggableObject.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectRegion.h"
#include "Utilities/Graphics/RectT.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LPopupMenu;
class LRootWindow;

class LControl : public LNotificationClient,
                 public LNotificationDistributor,
                 public LTaggableObject,
                 public UITarget {
 public:
  using String = StringT<WCHAR, char>;
  using Handler = LNotificationHandler<LControl>;

  // The child orders of GetAt.
  enum ChildOrder { kInsertionOrder = 0, kZOrder = 1, kTabOrder = 2 };

  class ChildControlList {
   public:
    explicit ChildControlList(LControl *owner) : m_owner(owner) {}
    ChildControlList(const ChildControlList &) = delete;
    ChildControlList &operator=(const ChildControlList &) = delete;

    // E_INVALIDARG for null; E_FAIL when a sibling has the child's name
    // (then no reference to the child was taken).
    HRESULT Add(LControl *child);
    // The insertion index the child had; -1 when it is not here.
    LONG Remove(LControl *child);
    // Removes every child, last first; true when the list was empty.
    bool RemoveAll();
    // 1 for the child's own name; E_FAIL when a sibling has it; E_INVALIDARG
    // for a child that is not here. Later siblings' position and size
    // references to the old name follow it; limit references keep it.
    HRESULT RenameChild(LControl *child, const String &newName);
    // Throws a "Runtime Error" for an index outside the list (line 3279;
    // const 3307) and for an unknown order (line 3299; const 3327).
    const RCPtr<LControl> &GetAt(LONG index, LONG order);
    const RCPtr<LControl> &GetAt(LONG index, LONG order) const;
    // Searched from the last; -1 when absent or for an unknown order.
    LONG IndexOf(const LControl *child, LONG order) const;
    LONG GetCount() const { return m_children.GetCount(); }
    // The orders are rebuilt at the next GetAt in Z or tab order.
    void MarkChanged() { ++m_changeStamp; }

   private:
    const RCPtr<LControl> &At(LONG index, LONG order) const;
    void Sort() const;
    LONG Find(const LControl *child) const;

    RCPtrArray<LControl, 1, 0> m_children;
    mutable Array<unsigned> m_tabIndex;
    mutable Array<unsigned> m_zIndex;
    LONG m_changeStamp = 1;
    mutable LONG m_sortedStamp = 0;
    LControl *m_owner;
  };

  LControl(const RCPtr<LControl> &parent, const String &name);
  ~LControl() override;

  // Creates a control of class T from its descriptor in the sequence every
  // create function follows: construction under the parent, ApplyDescriptor,
  // CreateChildren, Initialize, OnInitialized; then the control counts as
  // created, and a later ApplyDescriptor re-applies.
  template <class T>
  static RCPtr<LControl> Create(const RCPtr<LControl> &parent, const RCPtr<LControlDescriptor> &descriptor) {
    RCPtr<LControl> control(new T(parent, descriptor->name));
    control->ApplyDescriptor(descriptor);
    control->CreateChildren(descriptor);
    control->Initialize();
    control->OnInitialized();
    control->m_created = true;
    return control;
  }

  // --- Virtual operations, in slot order. ---
  // 0: 0 when the text changed, 1 when it was the same.
  virtual HRESULT SetText(const String &text);
  // 1: clamps to [0, 1] (not a number counts as 0); the stored value.
  virtual double SetValue(double value);
  // 2: hook after a new value is stored, before it is announced.
  virtual HRESULT OnValueChanged();
  // 3: E_INVALIDARG (range unchanged) for an unknown mode or a logarithmic
  // range with a bound not above 0.
  virtual HRESULT SetValueRange(double minimum, double maximum, LONG mode);
  virtual HRESULT BeginExtentChange();
  virtual HRESULT EndExtentChange();
  virtual HRESULT ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset);
  virtual HRESULT OnChildLayoutChanged(const RCPtr<LControl> &child);
  // 8: the new flag.
  virtual bool SetClipToParent(bool clip);
  virtual HRESULT SetScrollOffset(const PointT<double> &offset);
  virtual const RCPtr<LStringTable> &GetStringTable() const;
  virtual bool IsEditTarget();
  // 12: this control when it is an edit target, else the parent's answer.
  virtual RCPtr<LControl> GetEditTarget();
  virtual bool CanPerformEdit(LONG command);
  virtual HRESULT PerformEdit(LONG command);
  // 15: the drag mode (0 none, 1 move over drop targets, 2 move within
  // limits, 3 as 2 with edge scrolling, 4 resize, 5 as 4 with edge
  // scrolling, 6 scroll the content) and its axis or edge flags.
  virtual HRESULT SetDragMode(LONG mode, DWORD flags);
  virtual HRESULT BeginDrag(const PointT<LONG> &point);
  virtual HRESULT SaveLayoutReference();
  virtual HRESULT DragTo(const PointT<LONG> &point);
  virtual HRESULT OnDragged();
  virtual HRESULT EndDrag();
  virtual RCPtr<LControl> FindDropTarget(const RCPtr<LControl> &dragged);
  virtual bool AcceptsDrop(const RCPtr<LControl> &dragged);
  virtual LONG GetDropScrollEdges(const RCPtr<LControl> &dragged);
  virtual RectT<double> GetScrollRange();
  virtual RectT<double> GetContentExtent();
  virtual HRESULT GetDragLimits(RectT<double> &limits);
  virtual HRESULT OnDragEnter(const RCPtr<LControl> &dragged);
  virtual HRESULT OnDragOver(const RCPtr<LControl> &dragged, const PointT<LONG> &point);
  virtual HRESULT OnDragLeave(const RCPtr<LControl> &dragged);
  virtual HRESULT OnDrop(const RCPtr<LControl> &dragged);
  // 31
  virtual HRESULT SetFocus(bool forward);
  virtual HRESULT SetFocusable(bool notFocusable);
  virtual bool ContainsFocusableControl();
  // 34: hook with the updated parameter, before any condition notification.
  virtual HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param);
  // 35: hides the control and takes it out of its tree.
  virtual HRESULT Detach();
  virtual HRESULT OnRootWindowChanged();
  virtual HRESULT OnChildRemoved(const RCPtr<LControl> &child, LONG index);
  // 38: whether the control is now visible (marked visible with a positive
  // size, and every ancestor likewise).
  virtual bool SetVisible(bool visible);
  // 39: true when the point is transparent in every shown look (also when
  // no look is shown).
  virtual bool HitTestLooks(const PointT<LONG> &point);
  // 40: the packed colour of look `lookIndex` (GetLook) at the point;
  // 0x00FFFFFF without that look.
  virtual DWORD GetLookColorAtPoint(LONG lookIndex, const PointT<LONG> &point);
  // 41: may change `info` of the menu's item `index` before the item is
  // shown; 1 when not handled.
  virtual HRESULT QueryCommandState(const RCPtr<LMenuDescriptor> &menu, LONG index, const StringW &commandId,
                                    MenuItemInfo &info);
  // 42: the menu a right click shows (may be null).
  virtual RCPtr<LMenuDescriptor> GetContextMenuDescriptor();
  // 43: hook with the context popup after it received its menu, before it
  // is placed and shown.
  virtual HRESULT PrepareContextMenu(const RCPtr<LPopupMenu> &popup);
  // 44: the look becomes the only one shown.
  virtual HRESULT ShowLook(LONG index);
  // 45: the new look's index; it starts hidden.
  virtual LONG AddLook(const RCPtr<LLook> &look);
  virtual HRESULT AdjustRootBounds(RectT<LONG> &rect);
  // 47: 1 when the flag is already so.
  virtual HRESULT SetEnabled(bool enabled);
  // 48: the first application, or a re-application after a skin change.
  virtual HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor);
  // 49: E_INVALIDARG when ClipToParent equals `unclippedPass` (the control
  // belongs to the other pass). The renderer's origin is the parent's client
  // origin, its clip the area the control may draw in; `dirty` is in window
  // pixels.
  virtual HRESULT Draw(const RCPtr<LRenderer> &renderer, const RectRegion &dirty, RCPtrArray<LControl> &drawList,
                       bool unclippedPass);
  // 50: carries a rectangle of root-window coordinates up to the root window.
  virtual HRESULT PropagateInvalidation(const RectT<double> &rootRect, bool clip, const RectT<double> &localClip);
  // 51: a rectangle of the control's own coordinates; `clip` cuts it to the
  // clipping ancestors.
  virtual HRESULT InvalidateRect(const RectT<double> &localRect, bool clip);
  // 52: the deepest control under `point` (own coordinates), `local` its
  // point in that control; `mayHit` is false when an ancestor misses the
  // point; `layer` is the effective Z layer to beat (the 32-bit minimum to
  // start), the found control's on return.
  virtual RCPtr<LControl> ControlAtPoint(const PointT<LONG> &point, bool mayHit, PointT<LONG> &local, LONG &layer);
  virtual HRESULT OnFontChanged();
  virtual HRESULT TakeFocus();
  virtual HRESULT OnLeftButtonDown(const RCPtr<LMouseButtonParam> &param);
  virtual HRESULT OnLeftButtonUp(const RCPtr<LMouseButtonParam> &param);
  virtual HRESULT OnMiddleButtonDown(const RCPtr<LMouseButtonParam> &param);
  virtual HRESULT OnMiddleButtonUp(const RCPtr<LMouseButtonParam> &param);
  virtual HRESULT OnRightButtonDown(const RCPtr<LMouseButtonParam> &param);
  virtual HRESULT OnRightButtonUp(const RCPtr<LMouseButtonParam> &param);
  virtual HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam> &param);
  virtual HRESULT OnMouseWheel(const RCPtr<LMouseWheelParam> &param);
  virtual HRESULT OnMouseHWheel(const RCPtr<LMouseWheelParam> &param);
  virtual HRESULT OnClick(LONG button);
  virtual HRESULT OnLeftClick();
  virtual HRESULT OnMiddleClick();
  virtual HRESULT OnRightClick();
  virtual HRESULT LeftClicked();
  virtual HRESULT MiddleClicked();
  virtual HRESULT RightClicked();
  // 71: the point (own coordinates), moved by the rounded position into the
  // parent's, lies inside the rectangle.
  virtual bool HitTest(const PointT<LONG> &point);
  // 72: the next child after `child` in tab order (wrapping) that is visible
  // and enabled; null for a child not here.
  virtual RCPtr<LControl> FindNextFocusable(const RCPtr<LControl> &child, bool backward);
  virtual HRESULT OnKeyDown(const RCPtr<LKeyParam> &param);
  virtual HRESULT SendSiblingKey(const RCPtr<LKeyParam> &param);
  virtual HRESULT RouteKey(const RCPtr<LKeyParam> &param);
  virtual HRESULT OnTabKey(const RCPtr<LKeyParam> &param);
  // 77: puts the receivers of a sibling key from `source` (registration
  // order) in the order that is walked from the last: the children backward
  // in tab order from the source round to it, then the unfocusable children
  // sorted before the first focusable one, then other receivers.
  virtual HRESULT GetChildrenInOrder(const RCPtr<LControl> &source,
                                     std::vector<RCPtr<LNotificationClient>> &receivers);
  // 78: derives the font again from the inheritance flags.
  virtual HRESULT RefreshFont();
  virtual HRESULT OnParentScrolled(const PointT<double> &oldOffset, const PointT<double> &newOffset);
  // 80: relayouts unless laying out its children, then slot 7.
  virtual HRESULT OnChildPlacementChanged(const RCPtr<LControl> &child);
  virtual HRESULT OnIdle();
  virtual HRESULT DrawForeground(const RCPtr<LRenderer> &renderer);
  virtual HRESULT DrawAfterChildren(const RCPtr<LRenderer> &renderer);
  // 84: creates the sub-controls not marked "DEFER_CREATE", then Layout.
  virtual HRESULT CreateChildren(const RCPtr<LControlDescriptor> &descriptor);
  virtual HRESULT Initialize();
  virtual HRESULT ApplyCreateParam();
  // 87: E_FAIL for a null child or descriptor; else SetParent's result, the
  // descriptor applied to the child when that did not fail.
  virtual HRESULT AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor);
  virtual HRESULT OnInitialized();
  virtual String GetToolTipText();
  virtual HRESULT ShowToolTip(bool show);
  // 91: the client area moved by the scroll offset.
  virtual RectT<double> GetClientRect();

  // --- UITarget. ---
  HRESULT MouseEnter() override;
  HRESULT MouseMove(const RCPtr<LPointWithModifiersParam> &param) override;
  HRESULT MouseDown(const RCPtr<LMouseButtonParam> &param) override;
  HRESULT MouseUp(const RCPtr<LMouseButtonParam> &param) override;
  HRESULT MouseLeave() override;
  HRESULT BeginMouseCapture(LONG button, LONG x, LONG y) override;
  HRESULT CaptureLost() override;
  HRESULT KeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT MouseWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT MouseHWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT OnSize() override;
  bool CanLoseFocus() override;
  HRESULT KillFocus() override;

  // --- Notification receiver. ---
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;
  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override;
  // Leaves every distributor, drops the children and the clients registered
  // here; 0 when only the caller's reference is left.
  HRESULT ReleaseInternalReferences() override;

  // --- Mouse (ControlMouse.cpp, ControlDrag.cpp). ---
  // Pixels the mouse travels before a press becomes a drag (default 1);
  // E_INVALIDARG when negative.
  HRESULT SetDragThreshold(LONG pixels);
  LONG GetDragMode() const { return m_drag.mode; }
  DWORD GetDragFlags() const { return m_drag.flags; }
  // How far a limited move (modes 2 to 5) has taken the control since its
  // drag began, per axis.
  const PointT<double> &GetDragOffset() const { return m_drag.displacement; }
  const RCPtr<LControl> &GetDropTarget() const { return m_drag.dropTarget; }
  bool IsCaptured() const { return m_captured; }
  // The cursor shown while the mouse is over the control (null: none set;
  // installing it then shows the arrow). The root window's cursor it
  // replaced comes back when the mouse leaves and the capture has ended.
  void SetCursor(HCURSOR cursor);
  HCURSOR GetCursor() const { return m_cursor; }

  // --- Context menus (ControlMenus.cpp). ---
  // The menu of GetContextMenuDescriptor; its items' hot keys are kept
  // answered (GetMenuItemUpdater). Null removes it.
  void SetContextMenuDescriptor(const RCPtr<LMenuDescriptor> &menu);
  // Creates the skin's "contextMenu" layout under this control as a hidden
  // popup with (a copy of) the menu, focus boundary set, runs
  // PrepareContextMenu and shows it at the mouse. E_INVALIDARG for no menu;
  // E_FAIL (nothing left behind) when the layout is missing or makes no
  // popup menu.
  HRESULT ShowContextMenu(const RCPtr<LMenuDescriptor> &menu);
  // Appends the menus of the control's string table: the entries
  // "CONTEXT_MENU.<item>" make one menu; without them each name
  // "CONTEXT_MENU<suffix>" (ordinal order) makes one of its entries
  // "<name>.<item>". 0.
  HRESULT LoadMenusFromStringTable(RCPtrArray<LMenuDescriptor, 1, 0> &menus);
  // Created on first use.
  const RCPtr<LMenuItemUpdater> &GetMenuItemUpdater();
  // Hands the notification straight to the receiver (no sender); nothing
  // for a null receiver.
  static HRESULT SendNotificationTo(const RCPtr<LNotificationReceiver> &receiver, const WCHAR *id,
                                    const RCPtr<LRefCountedObject> &param);

  // --- Tree and life cycle. ---
  // 1 when `parent` is the parent already, else 0 (also when the new
  // parent refuses the child, which then has no parent).
  HRESULT SetParent(const RCPtr<LControl> &parent);
  // E_FAIL for a control with a parent.
  HRESULT SetRootWindow(const RCPtr<LRootWindow> &rootWindow);
  // E_INVALIDARG for a control that is not a child of this one.
  HRESULT DeferChildRemoval(const RCPtr<LControl> &child);
  HRESULT ProcessDeferredRemovals();
  HRESULT SetName(const String &name);
  HRESULT RegisterForIdle();
  HRESULT UnregisterForIdle();
  LControl *GetTopLevelControl();
  // The root window of the top-level control; null when it has none.
  RCPtr<LRootWindow> FindRootWindow();
  // The largest Z_Order over the control and its ancestors that draw outside
  // their parents; the 32-bit minimum when all of them clip.
  LONG GetEffectiveZLayer() const;
  const RCPtr<LControl> &FindChildControl(const String &name) const;
  LONG IndexOfChild(const LControl *child, LONG order) const { return m_children.IndexOf(child, order); }
  const ChildControlList &GetChildren() const { return m_children; }
  ChildControlList &GetChildren() { return m_children; }

  // --- Placement and layout. ---
  // 0 changed, 1 unchanged; E_FAIL without a placement record or a
  // reachable root window for a top-level control.
  HRESULT Layout();
  HRESULT ComputePlacement(const LLayoutDescriptor *record, const LControl *parent, const RectT<double> &screenRect,
                           const PointT<double> &clientSize, const PointT<double> &cursor, RectT<double> &out) const;
  // The placement of a top-level control in that window at that client size.
  HRESULT ComputeTopLevelPlacement(LRootWindow &root, const PointT<LONG> &clientSize, RectT<double> &rect) const;
  HRESULT ApplyMinSize(PointT<double> &position, PointT<double> &size);
  HRESULT ApplyMaxSize(PointT<double> &position, PointT<double> &size);
  // 1 when the rectangle equals the current one (nothing happens), else 0.
  HRESULT SetRect(const PointT<double> &position, const PointT<double> &size);
  HRESULT SetPlacement(const AxisPosition &xPosition, const AxisSize &xSize, const AxisPosition &yPosition,
                       const AxisSize &ySize);
  HRESULT SetAxisPlacement(LONG axis, const AxisPosition &position, const AxisSize &size);
  HRESULT SetAxisSizeLimits(LONG axis, const AxisLimit &minimum, const AxisLimit &maximum);
  PointT<double> GetMaximumSize() const;
  PointT<double> GetMinimumSize();

  // --- Coordinates and invalidation. ---
  PointT<double> GetOriginInRoot() const;
  RectT<double> GetParentRectLocal() const;
  // The client rectangle of look `lookIndex` (outside the list: the first
  // look shown), else (0, 0, width, height).
  RectT<double> GetClientArea(LONG lookIndex = -1) const;
  // The rectangle in root-window coordinates.
  RectT<double> GetRootWindowRect() const;
  // Appends the descendants (and itself when asked) that draw outside their
  // parents; the number appended.
  LONG CollectDrawList(RCPtrArray<LControl> &list, bool requireVisible, bool includeSelf);
  // Invalidates the whole control and the descendants drawing outside it.
  void InvalidateWithOutsideDescendants();

  // --- Scrolling and axis motion (ControlScrolling.cpp). ---
  // The box of the children docked on neither axis in content coordinates,
  // each rounded to whole pixels; an empty box at (0, 0) without such a
  // child.
  RectT<double> GetChildrenBounds() const;
  // Axis 0 (X) or 1 (Y) scrolls by `speed` units per second of the
  // application clock from the next idle on, the offset held between the
  // limits; `target` (may be null) is dragged to the mouse after each step.
  // A running motion keeps its time stamp and takes the new values.
  // E_INVALIDARG for another axis.
  HRESULT StartAxisMotion(LONG axis, double speed, double upperLimit, double lowerLimit,
                          const RCPtr<LControl> &target);
  // 0 stopped, 1 when it was not running.
  HRESULT StopAxisMotion(LONG axis);
  // The client area remembered by the running extent change.
  const RectT<double> &GetExtentChangeArea() const { return m_extentChangeArea; }
  bool IsAxisMotionActive(LONG axis) const { return axis >= 0 && axis < 2 && m_axisMotion[axis].active; }
  double GetAxisMotionSpeed(LONG axis) const { return axis >= 0 && axis < 2 ? m_axisMotion[axis].speed : 0; }
  double GetAxisMotionStepTime(LONG axis) const {
    return axis >= 0 && axis < 2 ? m_axisMotion[axis].lastStepTime : 0;
  }

  // --- Conditions and value (ControlConditions.cpp). ---
  // The condition word from the inputs, read afresh.
  DWORD GetConditions() const;
  // Recomputes the word; on a change announces it (see VNFramework/ControlBase/README.md).
  void UpdateConditions();
  void SetSelected(bool selected);
  bool IsSelected() const { return m_selected; }
  // The own flag, or with `checkAncestors` every ancestor's too.
  bool IsEnabled(bool checkAncestors) const;
  const RCPtr<LConditionsParam> &GetConditionsParam() const { return m_conditions; }
  double GetValue() const { return m_value; }
  // Mode 1: minimum x (maximum / minimum)^t; else linear. No clamping.
  double ValueFromNormalized(double t) const;
  // The inverse, with x limited to the range (not a number counts as 0);
  // 0 for an empty range.
  double NormalizedFromValue(double x) const;
  // A value that is not a number counts as 0 wherever a control takes one:
  // NaN passes every clamp and never equals the stored value.
  static double NumberOrZero(double value) { return std::isnan(value) ? 0.0 : value; }

  // --- Looks, font and text. ---
  // The look at `index`; outside the list the first shown look, else the
  // first look, else null.
  RCPtr<LLook> GetLook(LONG index) const;
  LONG GetFirstVisibleLookIndex() const;
  // An opacity outside [0, 1] is ignored; exclusive zeroes every other look.
  HRESULT SetLookOpacity(LONG index, float opacity, bool exclusive);
  // The look (GetLook) draws only inside `region` (control coordinates);
  // E_INVALIDARG without that look.
  HRESULT SetLookRegion(LONG index, const RectRegion &region);
  void ClearLookRegion(LONG index);
  void ClearLookRegions();
  // Look `index` draws only where look `excluded`'s region is not.
  HRESULT SetLookRegionExcluding(LONG index, LONG excluded);
  // LLook::SetImage's answer (0 changed, 1 not); E_FAIL without the look.
  HRESULT SetLookImage(const RCPtr<LBitmap> &bitmap, LONG resizeType, bool replacesClientPart, LONG index);
  HRESULT SetLookTextForegroundPart(const RCPtr<LVisualPart> &part, LONG index);
  // Look `index` (-1: every look) draws `part` as its client part, so that a
  // child can take its parent's background. E_INVALIDARG for another index.
  HRESULT SetLookClientPart(LONG index, const RCPtr<LVisualPart> &part);
  // Whether the shown look's first text line is wider than its text area.
  bool IsTextClipped();
  // Label text that moves with the scroll offset.
  void SetTextScrollsWithContent(bool scrolls) { m_textScrollsWithContent = scrolls; }
  // While set, ControlAtPoint never answers this control.
  void SetHitTestExcluded(bool excluded) { m_hitTestExcluded = excluded; }
  bool IsHitTestExcluded() const { return m_hitTestExcluded; }
  // False when the text is the current one.
  bool SetTextAndLayout(const String &text, bool relayoutAllowed);
  HRESULT SetFont(const RCPtr<LFont> &font);
  HRESULT ApplyFontDescription(const String &name, float size, LONG style, bool sizeRelative);

  // --- State. ---
  const String &GetName() const { return m_name; }
  const String &GetText() const { return m_text; }
  const RCPtr<LControl> &GetParent() const { return m_parent; }
  const RCPtr<LRootWindow> &GetRootWindow() const { return m_rootWindow; }
  const RCPtr<LControlDescriptor> &GetDescriptor() const { return m_descriptor; }
  const RCPtr<LLayoutDescriptor> &GetPlacementRecord() const { return m_placement; }
  const RectT<double> &GetRect() const { return m_rect; }
  const PointT<double> &GetScrollOffset() const { return m_scrollOffset; }
  LONG GetUnclippedDescendantCount() const { return m_unclippedDescendants; }
  LONG GetIdleRequestCount() const { return m_idleRequests; }
  LONG GetPendingRemovalCount() const { return m_pendingRemovals.GetCount(); }
  const RCPtr<LFont> &GetFont() const { return m_font; }
  float GetRelativeFontSize() const { return m_relativeSizeFactor; }
  LONG GetLookCount() const { return m_looks.GetCount(); }
  float GetLookOpacityAt(LONG index) const;
  // The opacity of the whole control.
  float GetOpacity() const { return m_opacity; }
  bool IsCreated() const { return m_created; }
  bool ClipsToParent() const { return !m_placement || m_placement->clipToParent; }
  bool IsMarkedVisible() const { return m_placement && m_placement->isVisible; }
  // Marked visible with a positive size, and every ancestor likewise.
  bool IsVisible() const;
  // Visible and enabled, not marked unfocusable, with no ancestor up to a
  // focus boundary marked so, and no focusable descendant.
  bool IsFocusable() const;
  bool HasFocus() const { return m_hasFocus; }
  bool ContainsFocus() const { return m_containsFocus; }
  // Stops the ancestors' unfocusable marks (popups opened by menus).
  void SetFocusBoundary(bool boundary) { m_focusBoundary = boundary; }
  bool IsFocusBoundary() const { return m_focusBoundary; }
  // The last child that has or contains the focus.
  RCPtr<LControl> GetFocusedChild() const;
  // The first (or last) child in tab order that takes or passes the focus.
  RCPtr<LControl> GetFocusableChild(bool last);
  // Run on the parent of a control taking the focus: marks the path and
  // kills the focus where the old path branches off.
  HRESULT ClearFocusInOtherChildren(const RCPtr<LControl> &except);
  const String &GetToolTipTextField() const { return m_toolTipText; }
  bool UsesParentToolTip() const { return m_useParentToolTip; }
  // Parts that stand for their owner (list items, meter bars) take its tooltip.
  void SetUseParentToolTip(bool use) { m_useParentToolTip = use; }
  bool WantsTab() const { return m_wantsTab; }
  // The "LHK" hot keys of the control's string table, loaded by Initialize;
  // they deliver nowhere: a matching key sends the key's name to the control
  // itself (no sender), from its own keys or its siblings'.
  const RCPtr<LGlobalHotKeyManager> &GetLocalHotKeys() const { return m_localHotKeys; }
  // Takes the keys its siblings leave unhandled: registers for
  // "NID_SIBLING_KEY" at the parent (Initialize does so for a control with
  // local hot keys). E_INVALIDARG without a parent.
  HRESULT ListenForSiblingKeys();

 private:
  friend class LMenuItemUpdater;

  HRESULT OnIdleNotification(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  // Visible and enabled with every ancestor.
  bool AcceptsInput() const;
  bool IsFocusBlocked() const;
  // The key goes to the parent's OnTabKey, or at the top to the window's
  // focus cycling.
  HRESULT PassTabUp(const RCPtr<LKeyParam> &key);
  // "NID_SIBLING_KEY" from the control itself or its parent: a local hot
  // key consumes the key and sends its name to the control itself. 1.
  HRESULT OnSiblingKey(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  // The window's hot keys, then the application's.
  HRESULT ProcessHotKeys(const RCPtr<LKeyParam> &key);
  // A chosen menu item named as a hot key: the notification goes where the
  // window's (else the application's) hot keys deliver. 1.
  HRESULT OnMenuHotKey(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  void BindMenuHotKey(const StringW &id, bool bind);
  // A content-scrolling drag released while moving goes on as axis motion.
  void ContinueScrollAfterRelease();
  // Steps of DragTo: the placement, the content scroll, the drop target, and
  // the edge scrolling of `target` (overshoot per right, left, bottom, top;
  // negative when not armed).
  void PlaceDragged(const PointT<double> &displacement);
  void ScrollByDrag(const PointT<double> &displacement);
  void TrackDropTarget(const PointT<double> &mouse);
  void ScrollEdges(LControl &target, const double overshoot[4]);
  // One idle step of each running axis motion.
  void StepAxisMotions();
  void StopAxisMotions();
  // Adds `delta` to the unclipped counts of this control and every ancestor.
  void AddUnclippedCount(LONG delta);
  void InvalidateOutsideDescendants();
  void InvalidateWhole();
  bool HasFocusOrContainsFocus();
  // Step of UpdateConditions: the root window's hover after a change that
  // moves it.
  void RefreshHover(DWORD changed, DWORD now);
  // Step of UpdateConditions: the own cursor in, or the saved one back.
  void SwapCursor(DWORD changed, DWORD now);
  // Drawing (ControlDrawing.cpp).
  void DrawHookPerDirtyRect(const RCPtr<LRenderer> &renderer, const RectRegion &dirty,
                            HRESULT (LControl::*hook)(const RCPtr<LRenderer> &));
  void DrawChildren(const RCPtr<LRenderer> &renderer, const RectRegion &dirty, RCPtrArray<LControl> &drawList,
                    LONG lookIndex);
  // Hit testing (ControlHitTest.cpp).
  bool IsDockedOnBothAxes() const;
  bool IsOutsideParentClientArea(const PointT<LONG> &point) const;
  // Parts of the first and of a re-application.
  void ApplyLooksAndFont(const RCPtr<LControlDescriptor> &descriptor);
  void ResetChildrenAndRect(RCPtrArray<LControl> &aside);
  HRESULT ReapplyDescriptor(const RCPtr<LControlDescriptor> &descriptor);
  HRESULT LayoutTopLevel(RectT<double> &rect);
  // The reference of a limit naming a child, or "Children" (the box of the
  // children: for a minimum the first and every clipping child, for a
  // maximum every child unless the first is docked on both axes), in the
  // parent's coordinates for this control placed at `pos`. False: no limit.
  bool LimitReference(LONG axis, const String &name, bool minimum, const PointT<double> &pos, float anchor,
                      PointT<double> &refPos, PointT<double> &refSize) const;
  // The control's size less its first shown look's client size on the axis.
  double NonClientRoom(LONG axis) const;
  // A "Self" minimum raised so that an "Expand" axis fits the text.
  double TextMinimum(LONG axis, double extent, double minimum);
  // "NOT_FOCUSABLE" of the create parameters, else a negative TabStop.
  void ApplyFocusability();
  // Whether a create parameter is "true" (lower-cased and trimmed).
  bool CreateParamIsTrue(const WCHAR *id) const;

  RCPtr<Handler> m_handler;
  String m_name;
  RCPtr<LControlDescriptor> m_descriptor;
  RCPtr<LLayoutDescriptor> m_placement;
  RectT<double> m_rect;
  PointT<double> m_scrollOffset;
  struct AxisMotion {
    bool active = false;
    double lastStepTime = 0;
    double speed = 0;
    double lowerLimit = 0;
    double upperLimit = 0;
    RCPtr<LControl> target;
  };
  AxisMotion m_axisMotion[2];
  struct DragState {
    PointT<double> pressPoint;
    PointT<double> displacement;
    LONG mode = 0;
    DWORD flags = 0;
    LONG threshold = 1;
    PointT<double> startSize;
    PointT<double> startParentScroll;
    PointT<double> startPosition;
    PointT<double> startExtent;
    bool wasUnclipped = false;
    bool wasDocked[2] = {false, false};
    RCPtr<LControl> dropTarget;
    bool inStep = false;
    DWORD moveTime = 0;
    DWORD previousMoveTime = 0;
    DWORD captureTime = 0;
    DWORD releaseTime = 0;
    PointT<double> velocity;
  };
  DragState m_drag;
  HCURSOR m_cursor = nullptr;
  HCURSOR m_savedCursor = nullptr;
  bool m_scrolling = false;
  bool m_extentChanging = false;
  RectT<double> m_extentChangeArea;
  LONG m_unclippedDescendants = 0;
  RCPtr<LConditionsParam> m_conditions;
  // Condition inputs; the focus, capture and button ones are written by
  // focus and mouse handling.
  bool m_hasFocus = false;
  bool m_containsFocus = false;
  bool m_mouseOver = false;
  bool m_captured = false;
  bool m_pressed[3] = {false, false, false};
  bool m_dragging[3] = {false, false, false};
  bool m_selected = false;
  double m_value = 0;
  double m_rangeMinimum = 0;
  double m_rangeMaximum = 0;
  LONG m_rangeMode = 0;
  RCPtrArray<LLook, 1, 0> m_looks;
  Array<float> m_lookOpacities;
  float m_opacity = 1.0f;
  bool m_textScrollsWithContent = false;
  bool m_hitTestExcluded = false;
  RCPtr<LControl> m_parent;
  RCPtr<LRootWindow> m_rootWindow;
  RCPtr<LStringTable> m_stringTable;
  RCPtr<LGlobalHotKeyManager> m_localHotKeys;
  bool m_wantsTab = false;
  bool m_notFocusable = true;
  bool m_focusBoundary = false;
  RCPtr<LMenuDescriptor> m_contextMenu;
  RCPtr<LMenuItemUpdater> m_menuItemUpdater;
  bool m_fontInheritsFromParent = false;
  bool m_fontNameInherited = false;
  bool m_fontSizeInherited = false;
  bool m_fontStyleInherited = false;
  bool m_fontSizeRelative = false;
  float m_relativeSizeFactor = 0;
  RCPtr<LFont> m_font;
  String m_text;
  String m_toolTipText;
  bool m_useParentToolTip = false;
  bool m_created = false;
  bool m_inChildLayout = false;
  LONG m_idleRequests = 0;
  RCPtrArray<LControl, 1, 0> m_pendingRemovals;
  RCPtr<LNotificationCenter> m_applicationCenter;
  ChildControlList m_children;
};

}  // namespace VN
