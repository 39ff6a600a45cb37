// The XML reader that fills the control factory: Expat with one set of
// element handlers for skins and string tables, chosen by the mode flag.
// Handlers never let an exception into Expat's frames: the first one is
// recorded, the parser stopped, and Parse answers E_FAIL.
#include <expat.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "ControlBase/Skins/ControlFactory.h"
#include "ControlBase/Skins/SkinValues.h"
#include "ObjectBase/Exception.h"

namespace VN {

namespace {

using String = StringT<WCHAR, char>;
using Attributes = std::map<std::string, std::string>;

// Returns null when the attribute is absent, so callers can tell "absent" from "empty". The
// pointer lives only as long as the map entry does.
const char *Attr(const Attributes &attributes, const char *name) {
  const auto found = attributes.find(name);
  return found != attributes.end() ? found->second.c_str() : nullptr;
}

// Expat created with a null encoding hands UTF-8 text; this widens it into the framework's string
// type.
String Wide(const char *utf8) {
  String text;
  text.AssignNarrow(utf8);
  return text;
}

template <class T>
void InsertFirst(std::map<String, RCPtr<T>> &store, const String &name, const RCPtr<T> &value) {
  // std::map::emplace never overwrites, so when a name is defined twice the first definition wins
  // and later ones are dropped.
  store.emplace(name, value);
}

// A colour attribute as the skins write it (AARRGGBB), from zero.
ColorRGBAf ReadColor(const char *text) {
  ColorRGBAf color;
  color.FromHexText(text);
  return color;
}

// A position reference: 0 parent or screen, 1 client or active window,
// else the named control (kind `named`, name kept).
void ReadReference(const char *text, LONG named, bool sizeMayBeSelf, LONG &kind, String &control) {
  const std::string value(text);
  // Matching is exact and case-sensitive. For example, "parent" is not the parent but a control
  // named "parent".
  if (value == "Parent" || value == "Screen") {
    kind = LLayoutDescriptor::kToParent;
  } else if (value == "Client" || value == "Active Window") {
    kind = LLayoutDescriptor::kToClient;
  } else if (sizeMayBeSelf && value == "Self") {
    kind = LLayoutDescriptor::kSizeToSelf;
  } else {
    // For example, XPositionToControl="OK" gives kind 2 (kPositionToNamed) and the control name
    // "OK".
    kind = named;
    control = Wide(text);
  }
}

void ReadSizeLimit(const char *text, bool &toNamed, String &control) {
  // Any text other than exactly "Self" is taken as a name, "Children" included. For "Self" the old
  // control name is left in place and only toNamed is cleared.
  toNamed = std::string(text) != "Self";
  if (toNamed) control = Wide(text);
}

}  // namespace

// The Expat callbacks of one parse.
class SkinReader {
 public:
  // The reader does not own the parser; ParseBytes frees it.
  SkinReader(LControlFactory &factory, XML_Parser parser) : m_factory(factory), m_parser(parser) {}

  static void XMLCALL Start(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *reader = static_cast<SkinReader *>(data);
    reader->Guard([&] {
      Attributes copied;
      // Expat passes attributes as a null-terminated name/value array. The copy into a map lets
      // handlers look attributes up by name.
      for (const XML_Char **a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) copied.emplace(a[0], a[1]);
      reader->m_factory.XMLStartElement(name, copied);
    });
  }
  static void XMLCALL End(void *data, const XML_Char *name) {
    auto *reader = static_cast<SkinReader *>(data);
    reader->Guard([&] { reader->m_factory.XMLEndElement(name); });
  }
  static void XMLCALL Text(void *data, const XML_Char *text, int length) {
    auto *reader = static_cast<SkinReader *>(data);
    // Expat may split one text node across several calls, so each call carries only a piece.
    reader->Guard([&] { reader->m_factory.XMLCharacterData(text, length); });
  }

  bool Failed() const { return m_failed; }

 private:
  template <class F>
  void Guard(F &&handle) {
    // Once a handler has thrown, every later callback does nothing, so no handler runs on state
    // that the throwing one left half-built.
    if (m_failed) return;
    try {
      handle();
    } catch (...) {
      m_failed = true;
      // XML_FALSE makes the stop non-resumable, and XML_Parse then returns XML_STATUS_ERROR.
      XML_StopParser(m_parser, XML_FALSE);
    }
  }

  LControlFactory &m_factory;
  XML_Parser m_parser;
  bool m_failed = false;
};

HRESULT LControlFactory::ParseBytes(const char *bytes, size_t size) {
  // XML_Parse takes an int length, so a larger buffer is refused instead of being truncated.
  if (size > static_cast<size_t>(INT_MAX)) return E_FAIL;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return E_OUTOFMEMORY;
  SkinReader reader(*this, parser);
  // The reader lives on this stack frame. That works because the parser is freed before the
  // function returns and nothing calls back after that.
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, &SkinReader::Start, &SkinReader::End);
  XML_SetCharacterDataHandler(parser, &SkinReader::Text);
  // The document element is skipped whatever its name; XMLStartElement clears the flag on the
  // first start tag.
  m_skipRootElement = true;
  // The whole buffer goes in one call marked final, so the parse either completes or fails here.
  const XML_Status status = XML_Parse(parser, bytes, static_cast<int>(size), XML_TRUE);
  XML_ParserFree(parser);
  // This runs on failure too, so a later parse does not start inside half-closed elements. Entries
  // already stored (colorizers, parts, looks, lists, skins, tables) stay, including those read
  // before a failure.
  ResetReader();
  // A bad Expat status covers malformed XML; Failed covers a handler that threw.
  return status == XML_STATUS_OK && !reader.Failed() ? S_OK : E_FAIL;
}

void LControlFactory::ResetReader() {
  m_inCreateParam = false;
  m_inLooks = false;
  m_capturingText = false;
  m_currentTable = nullptr;
  m_currentText = nullptr;
  m_currentId.Empty();
  m_currentControl.Reset();
  m_currentLook.Reset();
  m_currentLookList.Reset();
  m_currentCreateParams.Reset();
  m_openSubControls.clear();
}

void LControlFactory::XMLStartElement(const char *elementName, const Attributes &attributes) {
  if (m_skipRootElement) {
    m_skipRootElement = false;
    return;
  }
  const std::string name(elementName);
  // Application is handled before the mode split, so it is read in both modes. With no Name
  // attribute, the application name is cleared.
  if (name == "Application") {
    const char *applicationName = Attr(attributes, "Name");
    m_applicationName = applicationName != nullptr ? Wide(applicationName) : String();
    return;
  }
  // In string-table mode every other element goes to the table handler, and skin elements are
  // ignored.
  if (m_stringTableMode) {
    StartStringTableElement(name, attributes);
  } else if (name == "Looks") {
    m_inLooks = true;
  } else if (name == "Colorizer") {
    StartColorizer(attributes);
  } else if (name == "Part") {
    StartPart(attributes);
  } else if (name == "Look") {
    StartLook(attributes);
  } else if (name == "ClientPart" || name == "NonClientPart") {
    StartDockedPart(attributes, name == "ClientPart");
  } else if (name == "TextProperties") {
    StartTextProperties(attributes);
  } else if (name == "LookLists") {
    // Clearing the current control means look lists read under LookLists are not attached to any
    // skin descriptor.
    m_currentControl.Reset();
  } else if (name == "LookList") {
    StartLookList(attributes);
  } else if (name == "Skin") {
    StartSkin(attributes);
  } else if (name == "FontLocale") {
    // A FontLocale without an LCID leaves the earlier locale state as it was.
    if (const char *lcid = Attr(attributes, "LCID")) {
      m_fontLocaleLcid = SkinValues::ReadInteger(lcid);
      m_fontLocaleSeen = true;
    }
  } else if (name == "FontXLat") {
    StartFontXLat(attributes);
  } else if (name == "SubControl") {
    StartSubControl(attributes);
  } else if (name == "CreateParamList") {
    // A fresh table is made for each list. It is given to the control only at the list's end tag.
    m_currentCreateParams = LStringTable::Create();
  } else if (name == "CreateParam") {
    // A CreateParam without an ID never starts capturing, so its text is dropped.
    if (const char *id = Attr(attributes, "ID")) {
      m_currentId = Wide(id);
      m_inCreateParam = true;
    }
  }
}

void LControlFactory::StartStringTableElement(const std::string &name, const Attributes &attributes) {
  if (name == "StringTable") {
    const char *id = Attr(attributes, "ID");
    // operator[] makes a repeated table ID reuse the same entry. A missing ID sets null, so
    // strings up to the next table are not stored.
    m_currentTable = id != nullptr ? &m_stringTables[Wide(id)] : nullptr;
  } else if (name == "String") {
    // The ID stays in effect until the next String element that carries one.
    if (const char *id = Attr(attributes, "ID")) m_currentId = Wide(id);
  } else if (name == "Locale") {
    const char *lcid = Attr(attributes, "LCID");
    // Only the Locale whose LCID equals m_lcid is read; the others are skipped.
    if (lcid == nullptr || SkinValues::ReadInteger(lcid) != m_lcid) return;
    // m_matchCount counts every matching locale, including ones that cannot be stored for lack of
    // a table or ID.
    ++m_matchCount;
    if (m_currentTable == nullptr || m_currentId.IsEmpty()) return;
    // Pieces are appended to this entry until the next end tag of any element, which clears
    // m_capturingText.
    m_currentText = &(*m_currentTable)[m_currentId];
    m_capturingText = true;
  }
}

void LControlFactory::StartColorizer(const Attributes &attributes) {
  const char *name = Attr(attributes, "Name");
  const char *colorType = Attr(attributes, "ColorType");
  const char *color = Attr(attributes, "Color");
  // All three attributes are required; otherwise the colorizer is skipped without error.
  if (name == nullptr || colorType == nullptr || color == nullptr) return;
  const std::string type(colorType);
  // Any type other than the two gradients, including a misspelt one, is read as a solid fill.
  LONG kind = type == "LinearGradient"   ? LColorizer::kLinearGradient
              : type == "RadialGradient" ? LColorizer::kRadialGradient
                                         : LColorizer::kSolidFill;
  ColorRGBAf endColor;
  float points[4] = {0, 0, 0, 0};
  // A gradient missing its end colour or any of the four points falls back to a solid fill of
  // Color. For example, a LinearGradient without GradientEndY becomes solid.
  if (kind != LColorizer::kSolidFill) {
    const char *end = Attr(attributes, "GradientEndColor");
    const char *texts[4] = {Attr(attributes, "GradientStartX"), Attr(attributes, "GradientStartY"),
                            Attr(attributes, "GradientEndX"), Attr(attributes, "GradientEndY")};
    if (end != nullptr && texts[0] != nullptr && texts[1] != nullptr && texts[2] != nullptr && texts[3] != nullptr) {
      endColor = ReadColor(end);
      for (int i = 0; i < 4; ++i) points[i] = SkinValues::ReadNumber(texts[i]);
    } else {
      kind = LColorizer::kSolidFill;
    }
  }
  InsertFirst(m_colorizers, Wide(name),
              LColorizer::Create(Wide(name), kind, ReadColor(color), endColor, points[0], points[1], points[2],
                                 points[3]));
}

void LControlFactory::StartPart(const Attributes &attributes) {
  const char *name = Attr(attributes, "Name");
  const char *width = Attr(attributes, "Width");
  const char *height = Attr(attributes, "Height");
  const char *resize = Attr(attributes, "ResizeType");
  if (name == nullptr || width == nullptr || height == nullptr || resize == nullptr) return;
  const std::string resizeType(resize);
  // Any ResizeType other than Tile or Center means stretch.
  const LONG kind = resizeType == "Tile"     ? LVisualPartDescriptor::kTile
                    : resizeType == "Center" ? LVisualPartDescriptor::kCenter
                                             : LVisualPartDescriptor::kStretch;
  const LONG w = SkinValues::ReadInteger(width);
  const LONG h = SkinValues::ReadInteger(height);
  PartImageRef image;
  const char *imageFile = Attr(attributes, "ImageFile");
  const char *imageX = Attr(attributes, "ImageLocX");
  const char *imageY = Attr(attributes, "ImageLocY");
  // An image needs a non-empty file name and both locations. Without one, the part can still be
  // made from a named colorizer.
  const bool hasImage = imageFile != nullptr && imageFile[0] != 0 && imageX != nullptr && imageY != nullptr;
  if (hasImage)
    image = PartImageRef{m_pathPrefix + Wide(imageFile).ToLower(), SkinValues::ReadInteger(imageX),
                         SkinValues::ReadInteger(imageY), w, h};
  RCPtr<LColorizer> colorizer;
  if (const char *colorizerName = Attr(attributes, "ColorizerName")) colorizer = GetColorizer(Wide(colorizerName));
  // A part with neither an image nor a colorizer found by name is dropped.
  if (!hasImage && !colorizer) return;
  const char *alpha = Attr(attributes, "ColorizerAlphaMod");
  // A missing alpha modifier defaults to 1.0.
  const float alphaMod = alpha != nullptr ? SkinValues::ReadNumber(alpha) : 1.0f;
  PartImageRef mask;
  const char *maskFile = Attr(attributes, "ColorizerMaskFile");
  const char *maskX = Attr(attributes, "MaskLocX");
  const char *maskY = Attr(attributes, "MaskLocY");
  // A mask needs its file and both locations, and it takes the part's width and height.
  if (maskFile != nullptr && maskX != nullptr && maskY != nullptr)
    mask = PartImageRef{m_pathPrefix + Wide(maskFile), SkinValues::ReadInteger(maskX), SkinValues::ReadInteger(maskY),
                        w, h};
  InsertFirst(m_parts, Wide(name),
              hasImage ? LVisualPartDescriptor::CreateWithImage(Wide(name), image, kind, colorizer, alphaMod, mask)
                       : LVisualPartDescriptor::CreateWithColorizer(Wide(name), colorizer, w, h, kind, alphaMod, mask));
}

void LControlFactory::StartLook(const Attributes &attributes) {
  const char *name = Attr(attributes, "Name");
  if (name == nullptr) return;
  // Inside Looks, a Look defines a new look and becomes the target of later ClientPart,
  // NonClientPart and TextProperties elements. Elsewhere it fills a slot of the open look list
  // with a look already defined.
  if (m_inLooks) {
    m_currentLook = LLookDescriptor::Create(Wide(name));
    InsertFirst(m_looks, Wide(name), m_currentLook);
    return;
  }
  const char *index = Attr(attributes, "Index");
  if (!m_currentLookList || index == nullptr) return;
  // The index must lie in the list. For example, NumLooks="4" allows 0 to 3, and Index="4" is
  // ignored.
  const LONG entry = SkinValues::ReadDecimal(index);
  if (entry < 0 || entry >= m_currentLookList->GetCount()) return;
  // The slot is overwritten in place. An unknown look name leaves the slot as it was.
  if (RCPtr<LLookDescriptor> look = GetLook(Wide(name))) *m_currentLookList->GetAt(entry) = look;
}

void LControlFactory::StartDockedPart(const Attributes &attributes, bool client) {
  const char *name = Attr(attributes, "Name");
  // Docked parts outside a look definition are ignored, because m_currentLook is only set inside
  // Looks.
  if (!m_currentLook || name == nullptr) return;
  const char *offsetNames[4] = {"OffsetLeft", "OffsetTop", "OffsetRight", "OffsetBottom"};
  const char *offsets[4];
  for (int i = 0; i < 4; ++i) offsets[i] = Attr(attributes, offsetNames[i]);
  const RCPtr<LVisualPartDescriptor> part = GetPart(Wide(name));
  LONG values[4] = {0, 0, 0, 0};
  LONG mask = 0;
  // Bit i is set for each offset present. For example, OffsetLeft="2" and OffsetBottom="5" give
  // mask 1|8 = 9 and values {2,0,0,5}.
  for (int i = 0; i < 4; ++i) {
    if (offsets[i] == nullptr) continue;
    values[i] = SkinValues::ReadInteger(offsets[i]);
    mask |= 1 << i;
  }
  if (client) {
    // A client part needs all four offsets (mask 15) and a part that resolves by name; otherwise
    // it is dropped.
    if (mask != LDockedPart::kAllOffsets || !part) return;
    m_currentLook->SetClientPart(LDockedPart::Create(part, mask, values[0], values[1], values[2], values[3], false, 0,
                                                     false, 0));
    return;
  }
  if (!part) return;
  const char *width = Attr(attributes, "Width");
  const char *height = Attr(attributes, "Height");
  const LONG w = width != nullptr ? SkinValues::ReadInteger(width) : 0;
  // A missing, zero or negative Width or Height means the dimension is not fixed. For example,
  // Width="0" gives hasWidth false.
  const LONG h = height != nullptr ? SkinValues::ReadInteger(height) : 0;
  m_currentLook->nonClientParts.Add(
      LDockedPart::Create(part, mask, values[0], values[1], values[2], values[3], w > 0, w, h > 0, h));
}

void LControlFactory::StartTextProperties(const Attributes &attributes) {
  if (!m_currentLook) return;
  // All eleven attributes are required. If any one is missing, no text properties are set.
  const char *names[11] = {"TextLeftRel", "TextLeftAbs",   "TextRightRel",  "TextRightAbs", "TextHAlign",
                           "TextTopRel",  "TextTopAbs",    "TextBottomRel", "TextBottomAbs", "TextVAlign",
                           "TextForegroundPart"};
  const char *values[11];
  for (int i = 0; i < 11; ++i)
    if ((values[i] = Attr(attributes, names[i])) == nullptr) return;
  // The last attribute names the foreground part, which must resolve.
  const RCPtr<LVisualPartDescriptor> part = GetPart(Wide(values[10]));
  if (!part) return;
  using SkinValues::ReadInteger;
  using SkinValues::ReadNumber;
  // The brace order must match LookTextProperties: left rel/abs, right rel/abs, HAlign, top
  // rel/abs, bottom rel/abs, VAlign.
  m_currentLook->SetTextProperties(
      LookTextProperties{ReadNumber(values[0]), ReadInteger(values[1]), ReadNumber(values[2]), ReadInteger(values[3]),
                         ReadNumber(values[4]), ReadNumber(values[5]), ReadInteger(values[6]), ReadNumber(values[7]),
                         ReadInteger(values[8]), ReadNumber(values[9])},
      part);
}

void LControlFactory::StartLookList(const Attributes &attributes) {
  const char *name = Attr(attributes, "Name");
  const char *count = Attr(attributes, "NumLooks");
  if (name == nullptr || count == nullptr) return;
  RCPtr<LLookList> list = GetLookList(Wide(name));
  // A list already stored is not filled again. Clearing the cursor makes the Look entries inside
  // it ignored, but the list is still attached to the current skin below.
  if (list) {
    m_currentLookList.Reset();
  } else {
    const LONG looks = SkinValues::ReadInteger(count);
    // NumLooks is bounded before allocating. For example, "-1" or a count above kMaxLooksPerList
    // drops the element.
    if (looks < 0 || looks > kMaxLooksPerList) return;
    list = RCPtr<LLookList>(new LLookList(looks));
    m_currentLookList = list;
    InsertFirst(m_lookLists, Wide(name), list);
  }
  // Under LookLists there is no current control, so the list is only stored by name.
  if (m_currentControl && m_currentControl->skinDescriptor) m_currentControl->skinDescriptor->lookList = list;
}

void LControlFactory::StartSkin(const Attributes &attributes) {
  const char *name = Attr(attributes, "Name");
  if (name == nullptr) return;
  RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(Wide(name));
  // With a control open, the Skin belongs to that control and takes the font attributes read from
  // its SubControl element. Otherwise the Skin starts a new skin root.
  if (m_currentControl) {
    const auto translated = m_fontTranslations.find(m_subFontName);
    // The font name goes through the FontXLat table gathered for the current skin root; an
    // untranslated name is kept.
    skin->fontName = translated != m_fontTranslations.end() ? translated->second : m_subFontName;
    skin->fontSize = m_subFontSize;
    skin->fontStyle = m_subFontStyle;
    skin->fontInheritsFromParent = m_subFontInheritsFromParent;
    skin->fontSizeIsRelative = m_subFontSizeIsRelative;
    if (const char *lookList = Attr(attributes, "LookList"))
      if (RCPtr<LLookList> list = GetLookList(Wide(lookList))) skin->lookList = list;
  } else {
    // The root's class is "Application". StartSubControl checks this class to tell top-level
    // controls apart.
    m_currentControl = LControlDescriptor::Create(String(u"Application"), m_applicationName, nullptr);
    // The index lets CurrentSkin find this root again when the Skin element ends.
    m_currentSkinIndex = m_skins.Add(m_currentControl);
    if (const char *fontName = Attr(attributes, "FontName")) skin->fontName = Wide(fontName);
    if (const char *fontSize = Attr(attributes, "FontSize")) skin->fontSize = SkinValues::ReadNumber(fontSize);
    if (const char *fontStyle = Attr(attributes, "FontStyle")) skin->fontStyle = SkinValues::ReadInteger(fontStyle);
    // Translations are cleared for each skin root, so FontXLat entries apply to one skin only.
    m_fontTranslations.clear();
  }
  m_currentControl->skinDescriptor = skin;
}

void LControlFactory::StartFontXLat(const Attributes &attributes) {
  // Translations are read only after a FontLocale whose LCID equals m_lcid.
  if (!m_fontLocaleSeen || m_fontLocaleLcid != m_lcid) return;
  const char *name = Attr(attributes, "Name");
  const char *translation = Attr(attributes, "XLat");
  if (name == nullptr || translation == nullptr) return;
  // emplace keeps the first translation given for a name.
  m_fontTranslations.emplace(Wide(name), Wide(translation));
  // The root's FontName was read at the Skin start tag, before these children, so it is translated
  // here after the fact.
  if (m_currentControl && m_currentControl->skinDescriptor && m_currentControl->skinDescriptor->fontName == Wide(name))
    m_currentControl->skinDescriptor->fontName = Wide(translation);
}

void LControlFactory::StartSubControl(const Attributes &attributes) {
  // The exception is caught by the reader's Guard, which stops the parse so that ParseBytes
  // answers E_FAIL.
  if (m_openSubControls.size() >= kMaxSubControlDepth)
    ThrowException<std::runtime_error>("SubControl elements nested too deeply",
                                       "VN::LControlFactory::XMLStartElement", "ControlBase\\ControlFactory", 0);
  // Outside a skin, a null placeholder keeps the stack matched with end tags; EndSubControl pops
  // it and ignores it.
  if (!m_currentControl) {
    m_openSubControls.emplace_back();
    return;
  }
  const char *className = Attr(attributes, "Class");
  const char *name = Attr(attributes, "Name");
  // A missing Class or Name aborts the whole parse in the same way.
  if (className == nullptr || name == nullptr)
    ThrowException<std::runtime_error>("Bad Subcontrol Element", "VN::LControlFactory::XMLStartElement",
                                       "ControlBase\\ControlFactory", 1087);
  RCPtr<LControlDescriptor> control = LControlDescriptor::Create(Wide(className), Wide(name), m_currentControl.Get());
  m_currentControl->AddChild(control);
  // Decided before m_currentControl moves to the new child: true only for children of the skin
  // root.
  const bool topLevel = m_currentControl->className.EqualsChars(u"Application");
  m_currentControl = control;
  // The stack lets EndSubControl sort this control's children and move back to its parent.
  m_openSubControls.push_back(control);
  control->layoutDescriptor = LLayoutDescriptor::Create();
  // For top-level controls, TabStop and IsVisible are not read, so they keep their defaults 0 and
  // true.
  ReadLayout(*control->layoutDescriptor, attributes, topLevel);
  // The font values wait in the m_subFont members for this control's Skin element. A nested
  // SubControl overwrites them, so the Skin must come before nested SubControls.
  ReadSubControlFont(attributes);
}

void LControlFactory::ReadLayout(LLayoutDescriptor &layout, const Attributes &attributes, bool topLevel) {
  using SkinValues::ReadDecimal;
  using SkinValues::ReadFlag;
  using SkinValues::ReadInteger;
  using SkinValues::ReadNumber;
  // Each helper writes only when the attribute is present, so absent attributes keep the
  // descriptor defaults, such as xSizeAbs 16 and ySizeAbs 40.
  auto flag = [&](const char *name, bool &field) {
    if (const char *v = Attr(attributes, name)) field = ReadFlag(v);
  };
  auto number = [&](const char *name, float &field) {
    if (const char *v = Attr(attributes, name)) field = ReadNumber(v);
  };
  // The helper is generic because its targets include both LONG and double fields.
  auto decimal = [&](const char *name, auto &field) {
    if (const char *v = Attr(attributes, name)) field = ReadDecimal(v);
  };
  flag("ClipToParent", layout.clipToParent);
  decimal("Z_Order", layout.zOrder);
  if (!topLevel) {
    decimal("TabStop", layout.tabStop);
    flag("IsVisible", layout.isVisible);
  }
  if (const char *v = Attr(attributes, "LayoutOrder")) layout.layoutOrder = ReadInteger(v);
  number("XPlacementAnchor", layout.xPlacementAnchor);
  number("YPlacementAnchor", layout.yPlacementAnchor);
  flag("XIsDocked", layout.xIsDocked);
  flag("YIsDocked", layout.yIsDocked);
  if (const char *v = Attr(attributes, "XPositionToControl"))
    ReadReference(v, LLayoutDescriptor::kPositionToNamed, false, layout.xPositionToKind, layout.xPositionToControl);
  if (const char *v = Attr(attributes, "YPositionToControl"))
    ReadReference(v, LLayoutDescriptor::kPositionToNamed, false, layout.yPositionToKind, layout.yPositionToControl);
  if (const char *v = Attr(attributes, "XSizeToControl"))
    ReadReference(v, LLayoutDescriptor::kSizeToNamed, true, layout.xSizeToKind, layout.xSizeToControl);
  if (const char *v = Attr(attributes, "YSizeToControl"))
    ReadReference(v, LLayoutDescriptor::kSizeToNamed, true, layout.ySizeToKind, layout.ySizeToControl);
  number("XPositionRel", layout.xPositionRel);
  number("YPositionRel", layout.yPositionRel);
  number("XSizeRel", layout.xSizeRel);
  number("YSizeRel", layout.ySizeRel);
  number("XMinSizeRel", layout.xMinSizeRel);
  number("YMinSizeRel", layout.yMinSizeRel);
  number("XMaxSizeRel", layout.xMaxSizeRel);
  number("YMaxSizeRel", layout.yMaxSizeRel);
  decimal("XPositionAbs", layout.xPositionAbs);
  decimal("YPositionAbs", layout.yPositionAbs);
  decimal("XSizeAbs", layout.xSizeAbs);
  decimal("YSizeAbs", layout.ySizeAbs);
  decimal("XMinSizeAbs", layout.xMinSizeAbs);
  decimal("YMinSizeAbs", layout.yMinSizeAbs);
  decimal("XMaxSizeAbs", layout.xMaxSizeAbs);
  decimal("YMaxSizeAbs", layout.yMaxSizeAbs);
  if (const char *v = Attr(attributes, "XMinSizeToControl"))
    ReadSizeLimit(v, layout.xMinSizeToNamed, layout.xMinSizeToControl);
  if (const char *v = Attr(attributes, "YMinSizeToControl"))
    ReadSizeLimit(v, layout.yMinSizeToNamed, layout.yMinSizeToControl);
  if (const char *v = Attr(attributes, "XMaxSizeToControl"))
    ReadSizeLimit(v, layout.xMaxSizeToNamed, layout.xMaxSizeToControl);
  if (const char *v = Attr(attributes, "YMaxSizeToControl"))
    ReadSizeLimit(v, layout.yMaxSizeToNamed, layout.yMaxSizeToControl);
  if (const char *v = Attr(attributes, "TextDecoration")) layout.textDecoration = Wide(v);
  // An unknown overflow word keeps the previous value, which is 0 (Clip) by default.
  if (const char *v = Attr(attributes, "TextOverflowXType")) {
    const std::string overflow(v);
    if (overflow == "Clip") layout.textOverflowX = 0;
    if (overflow == "Expand") layout.textOverflowX = 1;
    if (overflow == "Wrap") layout.textOverflowX = 2;
  }
  if (const char *v = Attr(attributes, "TextOverflowYType")) {
    const std::string overflow(v);
    if (overflow == "Clip") layout.textOverflowY = 0;
    if (overflow == "Expand") layout.textOverflowY = 1;
  }
}

void LControlFactory::ReadSubControlFont(const Attributes &attributes) {
  const char *inherits = Attr(attributes, "FontInheritsFromParent");
  const char *relative = Attr(attributes, "FontSizeIsRelative");
  const char *fontName = Attr(attributes, "FontName");
  const char *fontSize = Attr(attributes, "FontSize");
  const char *fontStyle = Attr(attributes, "FontStyle");
  // Every m_subFont member is reassigned, so a SubControl without font attributes does not inherit
  // the previous one's values.
  m_subFontInheritsFromParent = inherits != nullptr && SkinValues::ReadFlag(inherits);
  // A relative size needs a FontSize too. For example, FontSizeIsRelative="true" with no FontSize
  // gives false.
  m_subFontSizeIsRelative = relative != nullptr && SkinValues::ReadFlag(relative) && fontSize != nullptr;
  m_subFontName = fontName != nullptr ? Wide(fontName) : String();
  m_subFontSize = fontSize != nullptr ? SkinValues::ReadNumber(fontSize) : 0;
  // -1 means no style, as in LSkinDescriptor.
  m_subFontStyle = fontStyle != nullptr ? SkinValues::ReadInteger(fontStyle) : -1;
}

void LControlFactory::XMLEndElement(const char *elementName) {
  if (m_stringTableMode) {
    // Any end tag ends capture, not only the end of Locale.
    m_capturingText = false;
    return;
  }
  const std::string name(elementName);
  if (name == "SubControl") {
    EndSubControl();
  } else if (name == "Skin") {
    const RCPtr<LControlDescriptor> *root = CurrentSkin();
    // Only the root's end clears the current control. A Skin closing inside a SubControl leaves
    // that control current.
    if (root != nullptr && m_currentControl == *root) m_currentControl.Reset();
  } else if (name == "CreateParamList") {
    // The list is attached at its end tag; outside any control it is discarded.
    if (m_currentControl) m_currentControl->createParams = m_currentCreateParams;
  } else if (name == "CreateParam") {
    m_inCreateParam = false;
  } else if (name == "Looks") {
    m_inLooks = false;
    m_currentLook.Reset();
  } else if (name == "Look") {
    // Outside Looks, a Look only fills a slot, so the look being defined is left alone.
    if (m_inLooks) m_currentLook.Reset();
  } else if (name == "LookList") {
    m_currentLookList.Reset();
  }
}

void LControlFactory::EndSubControl() {
  // The document element's own end tag reaches here with an empty stack.
  if (m_openSubControls.empty()) return;  // the document element's end
  const RCPtr<LControlDescriptor> control = m_openSubControls.back();
  m_openSubControls.pop_back();
  // Null entries are the placeholders pushed outside a skin.
  if (!control) return;
  // Stable: document order breaks ties, as tab and drawing order expect.
  auto &children = static_cast<IArray<RCPtr<LControlDescriptor>> &>(control->children);
  RCPtr<LControlDescriptor> *first = children.GetData();
  std::stable_sort(first, first + children.GetCount(),
                   [](const RCPtr<LControlDescriptor> &a, const RCPtr<LControlDescriptor> &b) {
                     // Every child has a layout descriptor, because StartSubControl sets one right
                     // after creating it. For example, orders 2, 0, 2 come out as the 0 first,
                     // then the two 2s in document order.
                     return a->layoutDescriptor->layoutOrder < b->layoutDescriptor->layoutOrder;
                   });
  // The parent is stored as a raw pointer and is wrapped again here. For a top-level control this
  // makes the skin root current again.
  m_currentControl = RCPtr<LControlDescriptor>(control->parent);
}

void LControlFactory::XMLCharacterData(const char *text, int length) {
  const String piece = [&] {
    String converted;
    // Expat's text is not null-terminated, so the conversion is bounded by the length.
    converted.AssignNarrow(text, length);
    return converted;
  }();
  if (m_stringTableMode) {
    if (m_capturingText && m_currentText != nullptr) m_currentText->Append(piece);
  } else if (m_inCreateParam && m_currentCreateParams) {
    // Text is stored only inside a CreateParam that has an ID, while a CreateParamList is open.
    m_currentCreateParams->SetString(m_currentId, piece);
  }
}

}  // namespace VN
