/*
 * Root window lifetime, root control installation, sizing, modal end and invalidation. Create
 * makes the window its own distributor. SetRootControl adds one internal reference for each
 * control it installs, and ReleaseInternalReferences undoes both. GetScreenRect refreshes the
 * cached client rectangle from the OS services; SetBounds, OnSize and InvalidateAll call it, and
 * InvalidateRect clips to it. Close and EndModal only mark a modal end, which ProcessNotifications
 * carries out after its queue pass.
 */
#include "Application/RootWindow.h"

#include "Application/FrameworkApp.h"
#include <algorithm>
#include <utility>

#include "ControlBase/Control/Control.h"
#include "ControlBase/Skins/ControlFactory.h"
#include "Controls/Containers/Dialog.h"
#include "Renderer/Renderer.h"

namespace VN {

LRootWindow::LRootWindow(const RCPtr<LRenderer> &renderer, IWindowOSServices *services)
    : m_renderer(renderer), m_services(services), m_hotKeyManager(LGlobalHotKeyManager::Create(GetPostingReceiver())) {}

LRootWindow::~LRootWindow() = default;

RCPtr<LRootWindow> LRootWindow::Create(const RCPtr<LRenderer> &renderer, IWindowOSServices *services) {
  RCPtr<LRootWindow> window(new LRootWindow(renderer, services));
  window->SetDistributor(RCPtr<LNotificationDistributor>(window));
  // The queue's binding to the window itself.
  window->AddInternalReferences(1);
  return window;
}

HRESULT LRootWindow::ReleaseInternalReferences() {
  // Registrations go first, then the OS services are forgotten, so the null SetRootControl below
  // asks no window for focus. It still releases the root control's reference before the queue is
  // emptied and the binding reference is dropped.
  UnregisterAllClients();
  m_services = nullptr;
  SetRootControl(RCPtr<LControl>());
  ReleaseQueue();
  AddInternalReferences(-1);
  return LRefCountedObject::ReleaseInternalReferences();
}

void LRootWindow::SetBounds(const RectT<LONG> &rect) {
  // Skipped when the rectangle equals the cached one. GetScreenRect then re-reads the client size,
  // so Layout sees the new size.
  if (!m_services || rect == m_clientRect) return;
  m_services->SetWindowRect(rect);
  GetScreenRect();
  if (m_rootControl) m_rootControl->Layout();
}

HRESULT LRootWindow::SetRootControl(const RCPtr<LControl> &control) {
  m_focusControl.Reset();
  m_previousFocusControl.Reset();
  m_hoverControl.Reset();
  m_toolTipControl.Reset();
  m_captureControl.Reset();
  // m_rootControl is already empty while the old control detaches. The -1 matches the +1 taken
  // when that control was installed.
  if (RCPtr<LControl> old = std::exchange(m_rootControl, RCPtr<LControl>())) {
    AddInternalReferences(-1);
    old->Detach();
    m_hotKeyManager->RemoveAll();
  }
  // A null control leaves the window empty; nothing is invalidated.
  if (!control) return S_OK;
  m_rootControl = control;
  if (const RCPtr<LStringTable> &strings = control->GetStringTable())
    m_hotKeyManager->AddFromStringTable(strings, StringW(u"GHK"));
  // Only a control that is not yet bound and has no parent is bound to this window.
  if (!control->GetRootWindow() && !control->GetParent()) control->SetRootWindow(RCPtr<LRootWindow>(this));
  // The root control fills the window.
  AxisPosition position[2];
  AxisSize size[2];
  for (LONG axis = 0; axis < 2; ++axis) {
    // The record's values are read first. Anchor, kind, rel and abs are then overwritten on both
    // axes: offset 0 and a relative size of 1.0, so the control fills the client area.
    if (const RCPtr<LLayoutDescriptor> &record = control->GetPlacementRecord())
      record->GetPlacement(axis, position[axis], size[axis]);
    position[axis].anchor = 0;
    position[axis].kind = 1;
    position[axis].rel = 0;
    position[axis].abs = 0;
    size[axis].kind = 1;
    size[axis].rel = 1.0f;
    size[axis].abs = 0;
  }
  control->SetPlacement(position[0], size[0], position[1], size[1]);
  // If the OS window already has focus, the control takes it directly; otherwise only the OS
  // window is asked for focus.
  if (!m_focusControl && m_services) {
    if (m_services->HasFocus())
      control->SetFocus(true);
    else
      m_services->SetFocus();
  }
  AddInternalReferences(1);
  InvalidateAll();
  return S_OK;
}

HRESULT LRootWindow::CreateRootControl(const StringT<WCHAR, char> &layoutName) {
  if (layoutName.IsEmpty()) return SetRootControl(RCPtr<LControl>());
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  const RCPtr<LControlFactory> factory = app ? app->GetControlFactory() : RCPtr<LControlFactory>();
  // With no running application or no factory the control is null, so SetRootControl just removes
  // the current root control.
  RCPtr<LControl> control =
      factory ? factory->CreateControlFromLayout(layoutName, RCPtr<LRootWindow>(this)) : RCPtr<LControl>();
  return SetRootControl(control);
}

HRESULT LRootWindow::ConstrainClientSize(PointT<LONG> &size) {
  if (!m_rootControl) return E_FAIL;
  // The request is raised to at least 1x1 before the placement is computed.
  const PointT<LONG> requested(std::max<LONG>(size.x, 1), std::max<LONG>(size.y, 1));
  RectT<double> rect;
  m_rootControl->ComputeTopLevelPlacement(*this, requested, rect);
  rect = rect.SnapToPixels();
  PointT<double> position(rect.x, rect.y), extent(rect.width, rect.height);
  m_rootControl->ApplyMinSize(position, extent);
  m_rootControl->ApplyMaxSize(position, extent);
  const RectT<double> snapped = RectT<double>(position.x, position.y, extent.x, extent.y).SnapToPixels();
  const PointT<LONG> allowed(RoundToPixel(snapped.width), RoundToPixel(snapped.height));
  // Example: a request of 300x200 with a root minimum width of 400 becomes 400x200 and returns 1
  // (the value of S_FALSE).
  const bool changed = !(allowed == size);
  size = allowed;
  return changed ? 1 : S_OK;
}

void LRootWindow::OnSize() {
  GetScreenRect();
  if (m_rootControl) m_rootControl->OnSize();
}

void LRootWindow::Close() {
  // A dialog ends through EndDialog; no modal end is marked here.
  if (auto *dialog = dynamic_cast<LDialog *>(m_rootControl.Get())) {
    dialog->EndDialog(2);
    return;
  }
  if (!m_services) return;
  m_modalResult = 0;
  m_modalEndPending = true;
}

HRESULT LRootWindow::RepaintNow() {
  InvalidateAll();
  return m_services ? m_services->UpdateNow() : E_FAIL;
}

void LRootWindow::InvalidateAll() {
  // The size is refreshed first, and the origin is 0 because InvalidateRect takes client
  // coordinates.
  const RectT<LONG> &screen = GetScreenRect();
  InvalidateRect(RectT<LONG>(0, 0, screen.width, screen.height));
}

const RectT<LONG> &LRootWindow::GetScreenRect() {
  if (m_services) {
    // client starts as the cached rectangle, so the old size remains if GetClientRect leaves it
    // untouched; ClientToScreen of (0, 0) gives the screen origin.
    RectT<LONG> client = m_clientRect;
    m_services->GetClientRect(client);
    const PointT<LONG> origin = m_services->ClientToScreen(PointT<LONG>());
    m_clientRect = RectT<LONG>(origin.x, origin.y, client.width, client.height);
  }
  return m_clientRect;
}

bool LRootWindow::ProcessNotifications(bool idle) {
  const bool remaining = ProcessQueue(idle);
  // The end comes after the queue pass, so notifications already queued are handled first. The
  // flag is cleared before the call, so a re-entrant pass cannot end the loop twice.
  if (m_modalEndPending && m_services) {
    m_modalEndPending = false;
    m_services->EndModal(m_modalResult);
  }
  return remaining;
}

HRESULT LRootWindow::EndModal(LONG result) {
  if (!m_services) return E_FAIL;
  // A later call before the next pass replaces the result.
  m_modalResult = result;
  m_modalEndPending = true;
  return S_OK;
}

void LRootWindow::SetFocusControl(const RCPtr<LControl> &control) { m_focusControl = control; }

void LRootWindow::KillFocusControl() {
  m_previousFocusControl = m_focusControl;
  m_focusControl.Reset();
}

HRESULT LRootWindow::SetDragControl(const RCPtr<LControl> &control) {
  if (!control) return E_INVALIDARG;
  // The old capture control is told CaptureLost even when it is the one being set again;
  // ClearDragControl tells nobody.
  if (RCPtr<LControl> previous = m_captureControl) previous->CaptureLost();
  m_captureControl = control;
  return S_OK;
}

HRESULT LRootWindow::ClearDragControl() {
  m_captureControl.Reset();
  return S_OK;
}

HCURSOR LRootWindow::SetCursor(HCURSOR cursor) {
  if (!m_services) return nullptr;
  return m_services->SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW));
}

void LRootWindow::NotifyTextInput(bool active, const RCPtr<LControl> &textBox, LPARAM context) {
  if (!m_services) return;
  if (!active)
    m_services->SetTextInputActive(false, context);
  else if (textBox && textBox == m_focusControl)
    m_services->SetTextInputActive(true, context);
}

LONG LRootWindow::GetModifierKeys() const {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!app) return 0;
  LONG modifiers = 0;
  // VK_CONTROL, VK_SHIFT and VK_MENU. Example: Ctrl and Shift down gives 1 | 8 = 9. A failing
  // query counts as up, and the toggle state is ignored.
  for (const auto &[key, bit] : {std::pair<int, LONG>{0x11, kCtrl}, {0x10, kShift}, {0x12, kAlt}}) {
    bool down = false, toggled = false;
    if (SUCCEEDED(app->GetKeyState(key, down, toggled)) && down) modifiers |= bit;
  }
  return modifiers;
}

int LRootWindow::GetMouseButtons() const {
  if (!m_services) return 0;
  // An active OS window answers from its own state; otherwise the application's global state is
  // used.
  if (m_services->IsActive()) return m_services->GetMouseButtons();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  return app ? app->GetMouseButtons() : 0;
}

PointT<LONG> LRootWindow::GetMousePosition() const {
  if (!m_services) return PointT<LONG>();
  if (m_services->IsActive()) return m_services->GetMousePosition();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  return app ? m_services->ScreenToClient(app->GetCursorScreenPos()) : PointT<LONG>();
}

void LRootWindow::InvalidateRect(const RectT<LONG> &rect) {
  // This uses the cached size, not a fresh one. Example: client 800x600 and rect (700, 500, 200,
  // 200) give (700, 500, 100, 100).
  const RectT<LONG> visible = rect.Intersect(RectT<LONG>(0, 0, m_clientRect.width, m_clientRect.height));
  if (visible.width < 1 || visible.height < 1) return;
  m_invalidRegion.AddRect(EdgeRect{visible.x, visible.y, visible.Right(), visible.Bottom()});
  if (m_services) m_services->InvalidateRect(visible);
}

void LRootWindow::TakeInvalidRegion(RectRegion &region) {
  // A pending resize makes the whole client area invalid before the region is handed out.
  if (m_resizePending) {
    InvalidateAll();
    m_resizePending = false;
  }
  m_invalidRegion.Coalesce();
  region.Clear();
  region.AppendRegion(m_invalidRegion);
  // Emptied after the copy, so each invalid area is handed out once.
  m_invalidRegion.Clear();
}

}  // namespace VN
