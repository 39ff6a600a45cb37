// Looks for control tests: a look of one solid colour, optionally with a
// strip of another colour docked along its top edge (2 pixels, the client
// part below it) and a black label text over its whole width, and adding
// such a look to a control at its current size, font and text.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Drawing/Look.h"
#include "ControlBase/Skins/LookDescriptor.h"
#include "ControlBase/Skins/VisualPartDescriptor.h"

namespace VN::Testing {

inline RCPtr<LVisualPartDescriptor> SolidPart(DWORD argb) {
  ColorRGBAf color;
  color.FromARGB(argb);
  return LVisualPartDescriptor::CreateWithColorizer(
      u"fill", LColorizer::Create(u"solid", LColorizer::kSolidFill, color, ColorRGBAf(), 0, 0, 0, 0), 1, 1, 0, 1.0f,
      PartImageRef());
}

// `strip` 0: no docked strip.
inline RCPtr<LLookDescriptor> SolidLook(DWORD client, DWORD strip = 0, bool text = false) {
  RCPtr<LLookDescriptor> look = LLookDescriptor::Create(u"look");
  const LONG top = strip ? 2 : 0;
  look->SetClientPart(LDockedPart::Create(SolidPart(client), LDockedPart::kAllOffsets, 0, top, 0, 0, false, 0, false, 0));
  if (strip) look->nonClientParts.Add(LDockedPart::Create(SolidPart(strip), 1 | 2 | 4, 0, 0, 0, 0, false, 0, true, 2));
  if (text) {
    LookTextProperties properties;
    properties.textRightRel = 1;
    properties.textBottomRel = 1;
    look->SetTextProperties(properties, SolidPart(0xFF000000));
  }
  return look;
}

// The look's index in the control, shown at `opacity`.
inline LONG AddSolidLook(LControl &control, const RCPtr<LLookDescriptor> &descriptor, float opacity) {
  RCPtr<LLook> look = LLook::Create(descriptor, false);
  look->SetFont(control.GetFont());
  look->SetText(control.GetText());
  look->SetSize(PointT<LONG>(RoundToPixel(control.GetRect().width), RoundToPixel(control.GetRect().height)));
  const LONG index = control.AddLook(look);
  control.SetLookOpacity(index, opacity, false);
  return index;
}

}  // namespace VN::Testing
