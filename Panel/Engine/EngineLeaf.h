// The four leaf modules of the panel's engine differ only in the interface
// they implement, their place in the tree and where their refusals are
// reported from; this template is their common body. A leaf owns no values:
// reads and writes of its ids climb to the root.
#pragma once

#include "ParameterModules/ModuleChecks.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/Variant.h"

namespace Engine {

struct LeafDescription {
  int offset;
  ThrowSite setFirstParamID;
  ThrowSite setParamValueLocal;
  ThrowSite getParamValueLocal;
};

template <class Interface, const LeafDescription &kLeaf>
class LEngineLeaf : public Interface {
 public:
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override {
    Interface::SetFirstParamID(parent, firstId, third);
    CheckFirstParamID(*this, kLeaf.offset, &TopModule(*this), kLeaf.setFirstParamID);
  }

  int SetParamValueLocal(int id, const VN::Variant &value) override {
    if (!Owns(id)) ThrowLogicError(kLeaf.setParamValueLocal);
    return this->GetParent() ? this->GetParent()->SetParamValueChild(id, value) : -1;
  }

  VN::Variant GetParamValueLocal(int id) const override {
    if (!Owns(id)) ThrowLogicError(kLeaf.getParamValueLocal);
    return this->GetParent() ? this->GetParent()->GetParamValueChild(id) : VN::Variant();
  }

  // A leaf has no sub-modules.
  virtual void CreateSubModules() {}

 private:
  bool Owns(int id) const {
    return static_cast<unsigned>(id) - static_cast<unsigned>(this->GetFirstParamID()) <
           static_cast<unsigned>(this->GetOwnParamCount());
  }
};

}  // namespace Engine
