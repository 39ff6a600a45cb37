// The look of a control in one state: a client part placed on the whole
// look less its offsets, further (non-client) parts docked to its edges and,
// optionally, where and how its text is placed and drawn. A look list holds
// one look per control state (entries may be empty); which state each index
// stands for is up to the control class.
#pragma once

#include <windows.h>

#include "ControlBase/Skins/VisualPartDescriptor.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/LRCPtrArray.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

// One part placed in a look. Offset mask bits: 1 left, 2 top, 4 right,
// 8 bottom (a client part has all four).
class LDockedPart : public virtual LRefCountedObject {
 public:
  static constexpr LONG kAllOffsets = 15;

  static RCPtr<LDockedPart> Create(const RCPtr<LVisualPartDescriptor> &part, LONG offsetMask, LONG offsetLeft,
                                   LONG offsetTop, LONG offsetRight, LONG offsetBottom, bool hasWidth, LONG width,
                                   bool hasHeight, LONG height);
  // The part descriptor's drawable part (empty without one).
  RCPtr<LVisualPart> GetVisualPart() const { return part ? part->GetVisualPart() : RCPtr<LVisualPart>(); }

  RCPtr<LVisualPartDescriptor> part;
  LONG offsetMask = 0;
  LONG offsetLeft = 0;
  LONG offsetTop = 0;
  LONG offsetRight = 0;
  LONG offsetBottom = 0;
  bool hasWidth = false;
  LONG width = 0;
  bool hasHeight = false;
  LONG height = 0;

 private:
  LDockedPart() = default;
};

// The text placement of a look, valid when hasTextProperties is set.
struct LookTextProperties {
  float textLeftRel = 0;
  LONG textLeftAbs = 0;
  float textRightRel = 0;
  LONG textRightAbs = 0;
  float textHAlign = 0;
  float textTopRel = 0;
  LONG textTopAbs = 0;
  float textBottomRel = 0;
  LONG textBottomAbs = 0;
  float textVAlign = 0;
};

class LLookDescriptor : public virtual LRefCountedObject {
 public:
  static RCPtr<LLookDescriptor> Create(const StringT<WCHAR, char> &name);

  HRESULT SetClientPart(const RCPtr<LDockedPart> &part);
  // Sets the ten text values and the foreground part together.
  HRESULT SetTextProperties(const LookTextProperties &text, const RCPtr<LVisualPartDescriptor> &foregroundPart);

  StringT<WCHAR, char> name;
  RCPtr<LDockedPart> clientPart;
  RCPtrArray<LDockedPart, 1, 0> nonClientParts;
  bool hasTextProperties = false;
  LookTextProperties text;
  RCPtr<LVisualPartDescriptor> textForegroundPart;

 private:
  LLookDescriptor() = default;
};

// One look per control state.
using LLookList = LRCPtrArray<LLookDescriptor, 1, 0>;

}  // namespace VN
