// A scroll bar for control tests, built as a skin would describe it: "dec",
// a "channel" holding a "thumb", and "inc" (the three buttons of class
// "Framework.Button"), of class "Framework.ScrollBar" (RegisterScrollBar
// registers both names), vertical or horizontal.
#pragma once

#include "ControlFixture.h"
#include "Controls/FrameworkControls.h"

namespace VN::Testing {

struct ScrollBarShape {
  double thickness = 20;
  double length = 200;
  double buttonLength = 20;  // 0: no buttons
  double thumbLength = 12;
  bool vertical = true;
  bool channel = true;
};

// The part at `along` on the bar's axis, `extent` long, the bar's thickness
// across it.
inline Configure BarPart(const ScrollBarShape &s, double along, double extent) {
  return s.vertical ? ControlFixture::At(0, along, s.thickness, extent)
                    : ControlFixture::At(along, 0, extent, s.thickness);
}

inline RCPtr<LControlDescriptor> ScrollBarDescriptor(const char16_t *name, const ScrollBarShape &s,
                                                     const Configure &placement) {
  RCPtr<LControlDescriptor> bar = ControlFixture::Descriptor(name, placement);
  bar->className = u"Framework.ScrollBar";
  const double channelLength = s.length - 2 * s.buttonLength;
  auto button = [](const char16_t *name, const Configure &placement) {
    RCPtr<LControlDescriptor> descriptor = ControlFixture::Descriptor(name, placement);
    descriptor->className = u"Framework.Button";
    return descriptor;
  };
  if (s.buttonLength > 0) bar->AddChild(button(u"dec", BarPart(s, 0, s.buttonLength)));
  if (s.channel) {
    RCPtr<LControlDescriptor> channel =
        ControlFixture::Descriptor(u"channel", BarPart(s, s.buttonLength, channelLength));
    channel->AddChild(button(u"thumb", BarPart(s, 0, s.thumbLength)));
    bar->AddChild(channel);
  }
  if (s.buttonLength > 0) bar->AddChild(button(u"inc", BarPart(s, s.length - s.buttonLength, s.buttonLength)));
  return bar;
}

inline void RegisterScrollBar(LControlFactory &factory) {
  factory.RegisterControlCreateFunction(StringT<WCHAR, char>(u"Framework.ScrollBar"), &LControl::Create<LScrollbar>);
  factory.RegisterControlCreateFunction(StringT<WCHAR, char>(u"Framework.Button"), &LControl::Create<LButton>);
}

}  // namespace VN::Testing
