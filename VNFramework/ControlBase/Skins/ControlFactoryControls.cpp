// The control factory's operations that make or configure controls.

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Skins/ControlFactory.h"

namespace VN {

// The create function is looked up by class name only once and then cached on the descriptor, so
// later creations from the same descriptor skip the lookup. If the lookup leaves the pointer null,
// nothing is cached, the lookup runs again next time, and the call answers an empty pointer.
RCPtr<LControl> LControlFactory::CreateControlFromDescriptor(const RCPtr<LControlDescriptor> &descriptor,
                                                             const RCPtr<LControl> &parent) const {
  if (!descriptor) return RCPtr<LControl>();
  if (!descriptor->createFunction) {
    ControlCreateFunction function = nullptr;
    GetControlCreateFunction(descriptor->className, function);
    descriptor->createFunction = function;
  }
  return descriptor->createFunction ? descriptor->createFunction(parent, descriptor) : RCPtr<LControl>();
}

RCPtr<LControl> LControlFactory::CreateControlFromLayout(const String &name,
                                                         const RCPtr<LRootWindow> &rootWindow) const {
  const RCPtr<LControlDescriptor> &layout = FindLayout(name);
  if (!layout) return RCPtr<LControl>();
  // The stored layout descriptor itself is changed here, so a layout root that the skin marked
  // IsVisible false is shown, and it stays visible for every later creation.
  if (layout->layoutDescriptor) layout->layoutDescriptor->isVisible = true;
  // The root is created with no parent. Its root window is attached only after creation succeeds.
  RCPtr<LControl> control = CreateControlFromDescriptor(layout, RCPtr<LControl>());
  if (control) control->SetRootWindow(rootWindow);
  return control;
}

HRESULT LControlFactory::ApplyLayout(const RCPtr<LControl> &control) const {
  if (!control) return E_FAIL;
  // The layout is found by the control's own name, so only controls whose name matches a stored
  // layout can be configured this way.
  const RCPtr<LControlDescriptor> &layout = FindLayout(control->GetName());
  if (!layout) return E_FAIL;
  return control->ApplyDescriptor(layout);
}

}  // namespace VN
