/*
 * Implements a scroll bar whose stored value stays normalised in [0, 1] and is mirrored by the
 * thumb's absolute position along the bar's axis inside the channel's client area. Initialize
 * finds the parts by name and registers handlers on them, and EndExtentChange measures the channel
 * into m_channelStart, m_channelEnd and m_channelOffset. PlaceThumb and UpdateThumbLength turn the
 * value into a thumb placement, and ValueFromThumb turns a dragged thumb back into a value. Line
 * steps come from the buttons' auto-repeat, page steps from a channel press repeated by OnIdle,
 * and other steps from the key table. While m_dragging is set, SetValue only records a pending
 * value, which OnThumbDrag applies when the drag ends.
 */
#include "Controls/Containers/ScrollBar.h"

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/SiblingKeyParam.h"
#include "Controls/Buttons/Button.h"
#include "Controls/ConditionChange.h"

namespace VN {

namespace {

// Picks the coordinate along the bar: y for a vertical bar, x for a horizontal one.
double BarAxis(const PointT<double> &p, bool vertical) { return vertical ? p.y : p.x; }
LONG BarAxis(const PointT<LONG> &p, bool vertical) { return vertical ? p.y : p.x; }

// The keys of SetKeyMask's bits, in bit order; `vertical` 1 applies to a
// vertical bar, 0 to a horizontal one, -1 to both.
struct ScrollbarKey {
  BYTE bit;
  DWORD code;
  int vertical;
  double stepSign;  // times the line (or page) step
  bool page;
  double absolute;  // -1: a step
};
// OnKey takes the first row whose code equals the notification's code and whose bit is set in the
// key mask; Home and End set 0 and 1 directly, and the other rows add stepSign times the line or
// page step.
constexpr ScrollbarKey kScrollbarKeys[] = {
    {LScrollbar::kKeyUp, 0x20260000, 1, -1, false, -1},
    {LScrollbar::kKeyDown, 0x20280000, 1, 1, false, -1},
    {LScrollbar::kKeyLeft, 0x20250000, 0, -1, false, -1},
    {LScrollbar::kKeyRight, 0x20270000, 0, 1, false, -1},
    {LScrollbar::kKeyPageUp, 0x20210000, 1, -1, true, -1},
    {LScrollbar::kKeyPageDown, 0x20220000, 1, 1, true, -1},
    {LScrollbar::kKeyHome, 0x20240000, -1, 0, false, 0},
    {LScrollbar::kKeyEnd, 0x20230000, -1, 0, false, 1},
};

}  // namespace

// The control's own value stays normalised; this mapped range starts as 0 to 100, and
// ValueFromNormalized converts between the two.
LScrollbar::LScrollbar(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {
  LControl::SetValueRange(0, 100, 0);
}

// Paging timing only uses differences of these readings, so 0 without a running application simply
// stops the delay from counting down.
double LScrollbar::Now() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  return app ? app->GetElapsedSeconds() : 0;
}

// --- Value. ---

double LScrollbar::SetValue(double value) {
  // During a drag the thumb drives the value, so a value from code or keys is kept aside, and the
  // current value is returned unchanged.
  if (m_dragging) {
    m_pendingValue = NumberOrZero(value);
    return GetValue();
  }
  // Out-of-range input is pinned, so 1.3 stores 1 and -0.2 stores 0.
  const double stored = LControl::SetValue(std::clamp(value, 0.0, 1.0));
  PlaceThumb();
  return stored;
}

HRESULT LScrollbar::SetValueRange(double minimum, double maximum, LONG mode) {
  // The mapped position is read under the old range so it can be re-normalised under the new one.
  const double mapped = ValueFromNormalized(GetValue());
  const HRESULT result = LControl::SetValueRange(minimum, maximum, mode);
  // On failure the old range stays and the value is left untouched.
  if (FAILED(result)) return result;
  // SetValue clamps, so a mapped value outside the new range pins to its nearer end.
  SetValue(NormalizedFromValue(mapped));
  PlaceThumb();
  return S_OK;
}

// --- Thumb geometry. ---

double LScrollbar::ThumbPosition() const {
  return m_thumb ? BarAxis(PointT<double>(m_thumb->GetRect().x, m_thumb->GetRect().y), m_vertical) : 0;
}

void LScrollbar::PlaceThumb() {
  // While dragging, the pointer places the thumb, and a value-driven placement would fight it.
  if (m_dragging || !m_thumb) return;
  // Position is span times value plus channel start, rounded; for example channel 0 to 200, thumb
  // length 20, value 0.5 gives 180 * 0.5 = 90. A negative span counts as 0, so a thumb without
  // room rests at the channel start.
  const double position = std::round(std::max(0.0, ThumbSpan()) * GetValue() + m_channelStart);
  if (position == ThumbPosition()) return;
  const LONG axis = m_vertical ? 1 : 0;
  AxisPosition where;
  AxisSize size;
  // Only the absolute position changes; the record's other fields are kept, and a failed read
  // leaves the thumb where it is.
  if (FAILED(m_thumb->GetPlacementRecord()->GetPlacement(axis, where, size))) return;
  where.abs = position;
  m_thumb->SetAxisPlacement(axis, where, size);
}

void LScrollbar::UpdateThumbLength() {
  if (!m_thumb) return;
  // For example a 200-pixel channel with fraction 0.1 gives 20, while fraction 0.01 gives 2 and is
  // raised to the minimum of 10.
  m_thumbLength = std::round(std::max(m_minThumbLength, (m_channelEnd - m_channelStart) * m_thumbFraction));
  const LONG axis = m_vertical ? 1 : 0;
  AxisPosition where;
  AxisSize size;
  if (SUCCEEDED(m_thumb->GetPlacementRecord()->GetPlacement(axis, where, size))) {
    size.kind = LLayoutDescriptor::kSizeToSelf;
    size.abs = m_thumbLength;
    m_thumb->SetAxisPlacement(axis, where, size);
  }
  // A new length changes the span, so the thumb must be placed again.
  PlaceThumb();
}

void LScrollbar::ValueFromThumb() {
  // Without room to travel the thumb says nothing about the value.
  if (ThumbSpan() > 0)
    LControl::SetValue(std::clamp((ThumbPosition() - m_channelStart) / ThumbSpan(), 0.0, 1.0));
  // PlaceThumb returns at once during a drag, so this only realigns the thumb when called outside
  // one.
  PlaceThumb();
}

LONG LScrollbar::HitZone(const PointT<LONG> &point) const {
  if (!m_thumb) return 0;
  const double c = BarAxis(point, m_vertical);
  const double thumb = ThumbPosition();
  // Both bounds are inclusive; with the thumb at 50, length 20, channel 0 to 200, c = 30 gives 1,
  // c = 60 gives 0 and c = 70 gives 2.
  if (m_channelStart <= c && c <= thumb) return 1;
  if (thumb + m_thumbLength <= c && c <= m_channelEnd) return 2;
  return 0;
}

HRESULT LScrollbar::EndExtentChange() {
  // The base runs first so the channel's rect and client area are current.
  LControl::EndExtentChange();
  if (!m_thumb || !m_channel) return S_OK;
  const RectT<double> &rect = m_channel->GetRect();
  const RectT<double> client = m_channel->GetClientArea();
  // Positions are taken in the channel's client area, so it starts at 0 and ends at its client
  // length; the offset locates that area inside the bar for OnThumbMove.
  m_channelStart = 0;
  m_channelOffset = m_vertical ? rect.y + client.y : rect.x + client.x;
  m_channelEnd = m_vertical ? client.height : client.width;
  UpdateThumbLength();
  return S_OK;
}

// --- Life cycle. ---

HRESULT LScrollbar::Initialize() {
  if (LControl::Initialize() < 0) return E_FAIL;
  // The handler must exist before any registration and before SetKeyMask, which only registers
  // OnKey when GetOwnHandler returns one.
  OwnHandler &handler = CreateOwnHandler();
  if ((m_channel = FindChildControl(u"channel"))) {
    const RCPtr<LNotificationDistributor> channel(m_channel);
    handler.Register(&LScrollbar::OnChannelPress, channel, u"NID_LEFT_DRAG_CONDITION_CHANGE");
    handler.Register(&LScrollbar::OnChannelHover, channel, u"NID_HOVER_CONDITION_CHANGE");
    if ((m_thumb = m_channel->FindChildControl(u"thumb"))) {
      const RCPtr<LNotificationDistributor> thumb(m_thumb);
      // Mouse down records the grab point; moves only shift the thumb once OnThumbDrag has set
      // m_dragging.
      handler.Register(&LScrollbar::OnThumbMove, thumb, u"NID_MOUSE_DOWN");
      handler.Register(&LScrollbar::OnThumbMove, thumb, u"NID_MOUSE_MOVE");
      handler.Register(&LScrollbar::OnThumbDrag, thumb, u"NID_LEFT_DRAG_CONDITION_CHANGE");
      if (auto *button = dynamic_cast<LButton *>(m_thumb.Get())) button->SetKeepPressedWhileDragged(true);
    }
  }
  m_dec = FindChildControl(u"dec");
  m_inc = FindChildControl(u"inc");
  for (const RCPtr<LControl> *part : {&m_dec, &m_inc}) {
    if (!*part) continue;
    // Both buttons share one handler; OnLineStep tells them apart by sender.
    handler.Register(&LScrollbar::OnLineStep, RCPtr<LNotificationDistributor>(*part), u"NID_BUTTON_AUTOREPEAT");
    if (auto *button = dynamic_cast<LButton *>(part->Get())) button->SetAutoRepeat(true);
  }
  if (m_dec && m_inc) {
    const RectT<double> &dec = m_dec->GetRect(), &inc = m_inc->GetRect();
    // The bar is horizontal only when "inc" lies further right of "dec" than below it: dec at (0,
    // 0) and inc at (180, 0) gives 180 > 0, horizontal. Equal offsets, or a missing button, keep
    // vertical.
    m_vertical = !((inc.x - dec.x) > (inc.y - dec.y));
  }
  EndExtentChange();
  // All eight keys start enabled; since the mask was 0 this also registers OnKey.
  SetKeyMask(0xFF);
  return S_OK;
}

HRESULT LScrollbar::OnInitialized() {
  for (const RCPtr<LControl> *part : {&m_dec, &m_inc, &m_channel, &m_thumb})
    if (*part) (*part)->SetFocusable(true);
  SetFocusable(true);
  if (m_thumb) {
    // The skin's length, not the one the first measurement gave it.
    const RCPtr<LControlDescriptor> &skin = m_thumb->GetDescriptor();
    const LLayoutDescriptor *layout = skin ? skin->layoutDescriptor.Get() : nullptr;
    const LONG kind = layout ? (m_vertical ? layout->ySizeToKind : layout->xSizeToKind) : -1;
    // A self-sized skin gives its absolute length as the minimum; otherwise the thumb's measured
    // length is used.
    if (kind == LLayoutDescriptor::kSizeToSelf)
      m_minThumbLength = m_vertical ? layout->ySizeAbs : layout->xSizeAbs;
    else
      m_minThumbLength = m_vertical ? m_thumb->GetRect().height : m_thumb->GetRect().width;
  }
  // Measured again so the thumb length respects the new minimum.
  EndExtentChange();
  return S_OK;
}

// --- Keys and buttons. ---

HRESULT LScrollbar::SetKeyMask(DWORD mask) {
  // OnKey is registered only when the mask goes from empty to non-empty, so repeated calls with
  // keys already enabled do not register it twice.
  if (mask != 0 && m_keyMask == 0 && GetOwnHandler()) {
    if (const RCPtr<LControl> &parent = GetParent())
      GetOwnHandler()->Register(&LScrollbar::OnKey, RCPtr<LNotificationDistributor>(parent), u"NID_SIBLING_KEY");
    GetOwnHandler()->AddCallback(&LScrollbar::OnKey, u"NID_SIBLING_KEY");
  }
  // The low byte is stored even on failure: 0x1FF stores 0xFF and returns E_INVALIDARG.
  m_keyMask = static_cast<BYTE>(mask & 0xFF);
  return mask <= 0xFF ? S_OK : E_INVALIDARG;
}

HRESULT LScrollbar::OnKey(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  auto *key = dynamic_cast<LSiblingKeyParam *>(notification->GetParameter().Get());
  // Returning 0 leaves the key unhandled for others.
  if (!key || !IsVisible()) return 0;
  for (const ScrollbarKey &entry : kScrollbarKeys) {
    if (entry.code != key->keyCode.code || !(m_keyMask & entry.bit)) continue;
    // A key meant for the other orientation is not handled, for example Left on a vertical bar.
    if (entry.vertical != -1 && entry.vertical != (m_vertical ? 1 : 0)) return 0;
    if (entry.absolute >= 0)
      SetValue(entry.absolute);
    else
      SetValue(GetValue() + entry.stepSign * (entry.page ? m_pageStep : m_lineStep));
    key->result = 0;
    return 1;
  }
  return 0;
}

HRESULT LScrollbar::OnLineStep(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &) {
  // Other senders change nothing but are still reported as handled.
  if (sender.Get() == static_cast<LNotificationDistributor *>(m_dec.Get()))
    SetValue(GetValue() - m_lineStep);
  else if (sender.Get() == static_cast<LNotificationDistributor *>(m_inc.Get()))
    SetValue(GetValue() + m_lineStep);
  return 1;
}

// --- Paging. ---

PointT<LONG> LScrollbar::PointerInChannel() const {
  RCPtr<LRootWindow> root = const_cast<LScrollbar *>(this)->FindRootWindow();
  if (!root || !m_channel) return PointT<LONG>(-1, -1);
  const PointT<double> origin = m_channel->GetOriginInRoot();
  const RectT<double> client = m_channel->GetClientArea();
  const PointT<LONG> mouse = root->GetMousePosition();
  // Root mouse coordinates minus the channel's root origin and client offset; the (-1, -1)
  // fallback lies before the channel start, so HitZone gives 0.
  return PointT<double>(mouse.x - origin.x - client.x, mouse.y - origin.y - client.y).Round();
}

bool LScrollbar::PointerInPagingZone() const {
  // Paging continues only while the pointer hovers the channel inside the same zone where the
  // press began.
  return m_channel && (m_channel->GetConditions() & ControlCondition::Hover) &&
         HitZone(PointerInChannel()) == m_pagingState;
}

void LScrollbar::PageStep() {
  // Zone 1 lies before the thumb and pages towards 0, zone 2 towards 1.
  SetValue(GetValue() + (m_pagingState == 1 ? -m_pageStep : m_pageStep));
}

HRESULT LScrollbar::OnChannelPress(const RCPtr<LNotificationDistributor> &,
                                   const RCPtr<LNotification> &notification) {
  ConditionChange change;
  if (!change.Read(notification)) return 0;
  if (change.Became(ControlCondition::LeftPressed)) {
    m_pagingState = HitZone(PointerInChannel());
    if (m_pagingState != 0) {
      // The first page happens at once; OnIdle waits m_initialDelay before repeating.
      PageStep();
      ShowPagingOverlay();
      m_lastPageTime = Now();
      m_remainingDelay = m_initialDelay;
      RegisterForIdle();
    }
  } else if (m_pagingState != 0 && !(change.now & ControlCondition::Capture)) {
    m_pagingState = 0;
    HidePagingOverlay();
    UnregisterForIdle();
  }
  if (m_pagingState != 0) ShowPagingOverlay();
  return 1;
}

HRESULT LScrollbar::OnChannelHover(const RCPtr<LNotificationDistributor> &,
                                   const RCPtr<LNotification> &notification) {
  ConditionChange change;
  if (!change.Read(notification)) return 0;
  // Entering hover restarts the clock so OnIdle does not count the time spent outside.
  if (change.Became(ControlCondition::Hover)) m_lastPageTime = Now();
  if (m_pagingState != 0) ShowPagingOverlay();
  return 1;
}

HRESULT LScrollbar::OnIdle() {
  if (m_pagingState == 0) return S_OK;
  const double now = Now();
  // Time with the pointer outside the zone does not count.
  if (PointerInPagingZone()) {
    // With a 0.4 s delay and idle calls 0.1 s apart, the fourth call pages, and later pages come
    // every m_repeatInterval.
    m_remainingDelay -= now - m_lastPageTime;
    if (m_remainingDelay <= 0) {
      m_remainingDelay = m_repeatInterval;
      PageStep();
      ShowPagingOverlay();
    }
  }
  m_lastPageTime = now;
  return S_OK;
}

void LScrollbar::ShowPagingOverlay() {
  if (!m_channel || !m_thumb || !PointerInPagingZone()) {
    HidePagingOverlay();
    return;
  }
  const RectT<double> client = m_channel->GetClientArea();
  const double thumb = ThumbPosition();
  // The lit band runs from channel start to the thumb for zone 1, or from the thumb's end to the
  // channel end for zone 2.
  const double from = m_pagingState == 1 ? m_channelStart : thumb + m_thumbLength;
  const double to = m_pagingState == 1 ? thumb : m_channelEnd;
  const RectT<double> part = m_vertical ? RectT<double>(client.x, client.y + from, client.width, to - from)
                                        : RectT<double>(client.x + from, client.y, to - from, client.height);
  RectRegion region;
  region.AddRectT(part);
  // Look 1 is drawn fully opaque inside the band and look 0 everywhere else.
  m_channel->SetLookOpacity(1, 1.0f, false);
  m_channel->SetLookRegion(1, region);
  m_channel->SetLookRegionExcluding(0, 1);
}

void LScrollbar::HidePagingOverlay() {
  if (!m_channel) return;
  m_channel->ClearLookRegions();
  m_channel->ShowLook(0);
}

// --- Thumb drag. ---

HRESULT LScrollbar::OnThumbMove(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  auto *move = dynamic_cast<LPointWithModifiersParam *>(notification->GetParameter().Get());
  if (!move || !m_thumb) return 0;
  if (!m_dragging) {
    // The press point: where the thumb is grabbed when the drag starts.
    if (notification->GetID() == InternNotificationID(u"NID_MOUSE_DOWN")) m_grabOffset = move->point;
    return 1;
  }
  const PointT<double> thumbOrigin = m_thumb->GetOriginInRoot(), barOrigin = GetOriginInRoot();
  const RectT<double> client = GetClientArea();
  // The thumb-local point is carried into the bar's client coordinates through the root origins of
  // thumb and bar.
  const double pointer = m_vertical ? move->point.y + thumbOrigin.y - barOrigin.y - client.y
                                    : move->point.x + thumbOrigin.x - barOrigin.x - client.x;
  // Subtracting the channel offset and the grab point keeps the grabbed spot under the pointer;
  // for example pointer 100, offset 10, grab 5 gives 85, clamped between the channel start and the
  // last position where the thumb still fits.
  const double position = std::clamp(pointer - m_channelOffset - BarAxis(m_grabOffset, m_vertical), m_channelStart,
                                     std::max(m_channelStart, m_channelEnd - m_thumbLength));
  if (position == ThumbPosition()) return 1;
  const LONG axis = m_vertical ? 1 : 0;
  AxisPosition where;
  AxisSize size;
  if (FAILED(m_thumb->GetPlacementRecord()->GetPlacement(axis, where, size))) return 1;
  where.abs = position;
  m_thumb->SetAxisPlacement(axis, where, size);
  ValueFromThumb();
  return 1;
}

HRESULT LScrollbar::OnThumbDrag(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  ConditionChange change;
  if (!change.Read(notification)) return 0;
  if (change.Became(ControlCondition::LeftDrag)) {
    m_dragging = true;
    // -1 marks that no value was set during the drag.
    m_pendingValue = -1.0;
  } else if (m_dragging && change.Went(ControlCondition::LeftDrag)) {
    m_dragging = false;
    // Only a pending value within [0, 1] is applied, so 1.5 set during the drag is dropped rather
    // than clamped; PlaceThumb then snaps the thumb to the final value.
    if (m_pendingValue >= 0 && m_pendingValue <= 1) LControl::SetValue(m_pendingValue);
    PlaceThumb();
    m_pendingValue = -1.0;
  }
  return 1;
}

}  // namespace VN
