// The base control's tooltip: made from the skin's "toolTip" layout as the
// child "toolTip" with the control's tooltip text, shown at the mouse, and
// dismissed again.

#include "Application/FrameworkApp.h"
#include "ControlBase/Control/Control.h"
#include "Controls/Text/ToolTip.h"

namespace VN {

HRESULT LControl::ShowToolTip(bool show) {
  if (!show) {
    auto *tip = dynamic_cast<LToolTip *>(FindChildControl(String(u"toolTip")).Get());
    if (!tip) return S_OK;
    // A dismissed tooltip waits for its removal at the next idle.
    for (LONG k = 0; k < m_pendingRemovals.GetCount(); ++k)
      if (m_pendingRemovals.GetAt(k)->Get() == tip) return S_OK;
    tip->Dismiss();
    return S_OK;
  }
  const String text = GetToolTipText();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (text.IsEmpty() || !app || !app->GetControlFactory()) return S_OK;
  const RCPtr<LControlFactory> &factory = app->GetControlFactory();
  const RCPtr<LControlDescriptor> &layout = factory->FindLayout(String(u"toolTip"));
  if (!layout) return S_OK;
  RCPtr<LControl> created = factory->CreateControlFromDescriptor(layout, RCPtr<LControl>(this));
  if (!created) return S_OK;
  created->SetText(text);
  if (auto *tip = dynamic_cast<LToolTip *>(created.Get())) tip->ShowAtCursor();
  return S_OK;
}

}  // namespace VN
