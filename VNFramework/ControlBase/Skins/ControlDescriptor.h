// One control of a skin: which class to create under which name, its
// children, its placement (layout descriptor), its font and looks in the
// skin (skin descriptor) and its create parameters. The root of a skin is a
// control descriptor of class "Application" without parent or layout, whose
// children are the skin's top-level layouts. Children are shared, never
// copied; a child points at its parent without holding it.
#pragma once

#include <windows.h>

#include "ControlBase/Skins/LayoutDescriptor.h"
#include "ControlBase/Skins/SkinDescriptor.h"
#include "ControlBase/Skins/StringTable.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LControl;
class LControlDescriptor;

// Creates the control a descriptor describes under a parent (which may be
// empty); an empty result means that no control was created.
using ControlCreateFunction = RCPtr<LControl> (*)(const RCPtr<LControl> &parent,
                                                  const RCPtr<LControlDescriptor> &descriptor);

class LControlDescriptor : public virtual LRefCountedObject {
 public:
  static RCPtr<LControlDescriptor> Create(const StringT<WCHAR, char> &className, const StringT<WCHAR, char> &name,
                                          LControlDescriptor *parent);

  void AddChild(const RCPtr<LControlDescriptor> &child) { children.Add(child); }
  HRESULT SetSkinDescriptor(const RCPtr<LSkinDescriptor> &skin);
  HRESULT SetLayoutDescriptor(const RCPtr<LLayoutDescriptor> &layout);
  HRESULT SetCreateParams(const RCPtr<LStringTable> &params);
  // A new descriptor sharing everything: class, name, parent, the same
  // children, skin and layout descriptors, create parameters and function.
  RCPtr<LControlDescriptor> Copy() const;

  StringT<WCHAR, char> className;
  StringT<WCHAR, char> name;
  LControlDescriptor *parent = nullptr;
  RCPtrArray<LControlDescriptor, 1, 0> children;
  RCPtr<LSkinDescriptor> skinDescriptor;
  RCPtr<LLayoutDescriptor> layoutDescriptor;
  RCPtr<LStringTable> createParams;
  ControlCreateFunction createFunction = nullptr;

 private:
  LControlDescriptor() = default;
};

}  // namespace VN
