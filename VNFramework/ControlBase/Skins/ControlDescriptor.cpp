/*
 * Builds control descriptors and copies them shallowly. Create sets the class, name and parent,
 * and the setters attach shared skin, layout and create-parameter objects. Copy makes a new
 * descriptor that shares every one of these with the original.
 */
#include "ControlBase/Skins/ControlDescriptor.h"

namespace VN {

RCPtr<LControlDescriptor> LControlDescriptor::Create(const StringT<WCHAR, char> &className,
                                                     const StringT<WCHAR, char> &name, LControlDescriptor *parent) {
  RCPtr<LControlDescriptor> descriptor(new LControlDescriptor());
  descriptor->className = className;
  descriptor->name = name;
  descriptor->parent = parent;
  return descriptor;
}

// Replaces the held pointer, dropping any earlier one; the result is S_OK even for an empty
// pointer.
HRESULT LControlDescriptor::SetSkinDescriptor(const RCPtr<LSkinDescriptor> &skin) {
  skinDescriptor = skin;
  return S_OK;
}

HRESULT LControlDescriptor::SetLayoutDescriptor(const RCPtr<LLayoutDescriptor> &layout) {
  layoutDescriptor = layout;
  return S_OK;
}

HRESULT LControlDescriptor::SetCreateParams(const RCPtr<LStringTable> &params) {
  createParams = params;
  return S_OK;
}

RCPtr<LControlDescriptor> LControlDescriptor::Copy() const {
  RCPtr<LControlDescriptor> copy = Create(className, name, parent);
  // Appends the same child pointers, so a change made through a child shows in both the original
  // and the copy.
  copy->children.AppendArray(static_cast<const IArray<RCPtr<LControlDescriptor>> &>(children));
  copy->skinDescriptor = skinDescriptor;
  copy->layoutDescriptor = layoutDescriptor;
  copy->createParams = createParams;
  copy->createFunction = createFunction;
  return copy;
}

}  // namespace VN
