#!/usr/bin/env python3
# Writes Skins.xml beside this script: the panel's three skins, in the order
# the skin index counts them ("AsianSkin" for Chinese, Japanese and Korean,
# "EuroSkin" for German, Spanish and French, "Skin1" for the rest). They
# share one control tree and its looks and differ in their font, so the tree
# is written once here and repeated per skin. Texts are not in the skins:
# each control's come from its string table in AppStrings.xml. Run it again
# after changing the tree or a look.
import os
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))

# Skin name, font family and size in points. The Asian skin's text is a
# point larger for its scripts; the European skin's a half point smaller for
# longer words.
SKINS = (("AsianSkin", "DejaVu Sans", "9"), ("EuroSkin", "DejaVu Sans", "7.5"), ("Skin1", "DejaVu Sans", "8"))

# Colours, AARRGGBB.
COLOURS = {
    "window": "FF223041", "group": "FF2B3A4A", "groupEdge": "FF3D546C", "strip": "FF17212B", "stripEdge": "FF34495E",
    "text": "FFE6EDF3", "caption": "FFA9BBCC", "heading": "FFFFFFFF", "warning": "FFFF7A66", "dimText": "FF7D8B99",
    "buttonFace": "FF3F5A75", "buttonHover": "FF4F6D8C", "buttonPressed": "FF2E455D", "buttonDisabled": "FF33414F",
    "buttonEdge": "FF587896", "focusEdge": "FF8CBCE8", "field": "FF17212C", "fieldEdge": "FF4A647E",
    "fieldHover": "FF6A8CAE", "itemHot": "FF2F4B68", "itemSelected": "FF3D6C99", "track": "FF4A647E",
    "thumb": "FFB8CCE0", "thumbHover": "FFDCE8F4", "tipFace": "FFF4F1DC", "tipEdge": "FF8A8566", "tipText": "FF202020",
}

# Images of the project's own (make_binaries.py): name, file, width, height.
# The factory puts its resource prefix "::" before the file name.
IMAGES = (("comboArrow", "ComboArrow.png", 9, 5), ("checkMark", "CheckMark.png", 11, 11))


def attrs(**values):
    return "".join(" %s=%s" % (key, quoteattr(str(value))) for key, value in values.items())


def fill(colour):
    return colour + "Fill"


def ink(colour):
    return colour + "Ink"


def parts():
    lines = ["<Part%s/>" % attrs(Name=fill(c), Width=8, Height=8, ResizeType="Tile", ColorizerName=c)
             for c in COLOURS]
    lines += ["<Part%s/>" % attrs(Name=ink(c), Width=1, Height=1, ResizeType="Center", ColorizerName=c)
              for c in ("text", "caption", "heading", "warning", "dimText", "tipText")]
    lines += ["<Part%s/>" % attrs(Name=name, Width=w, Height=h, ResizeType="Center", ImageFile=f, ImageLocX=0,
                                  ImageLocY=0) for name, f, w, h in IMAGES]
    return lines


def text(inkColour, left=0, right=0, align="0", top=0, bottom=0):
    return "<TextProperties%s/>" % attrs(
        TextLeftRel=0, TextLeftAbs=left, TextRightRel=1, TextRightAbs=-right, TextHAlign=align, TextTopRel=0,
        TextTopAbs=top, TextBottomRel=1, TextBottomAbs=-bottom, TextVAlign="0.5", TextForegroundPart=ink(inkColour))


def look(name, client=None, docked=(), textLine=None):
    """A look: a client fill, docked parts (part, offsets) and a text line."""
    body = []
    if client:
        body.append("<ClientPart%s/>" % attrs(Name=fill(client), OffsetLeft=0, OffsetTop=0, OffsetRight=0,
                                              OffsetBottom=0))
    if docked:
        body.append("<NonClientParts>")
        body += ["  <NonClientPart%s/>" % attrs(Name=part, **offsets) for part, offsets in docked]
        body.append("</NonClientParts>")
    if textLine:
        body.append(textLine)
    return ['<Look Name="%s">' % name] + ["  " + line for line in body] + ["</Look>"]


def inset(colour, by=1):
    """A fill docked inside the look's edge, `by` pixels in on every side."""
    return (fill(colour), dict(OffsetLeft=by, OffsetTop=by, OffsetRight=-by, OffsetBottom=-by))


def box(edge, face):
    """A framed box: the edge colour as client part, the face inside it."""
    return dict(client=edge, docked=[inset(face)])


ARROW = ("comboArrow", dict(OffsetRight=-7, Width=9, Height=5))
CHECK_BOX = [(fill("fieldEdge"), dict(OffsetLeft=0, Width=13, Height=13)),
             (fill("field"), dict(OffsetLeft=1, Width=11, Height=11))]
CHECK_BOX_HOVER = [(fill("fieldHover"), dict(OffsetLeft=0, Width=13, Height=13)),
                   (fill("field"), dict(OffsetLeft=1, Width=11, Height=11))]
CHECKED = [("checkMark", dict(OffsetLeft=1, Width=11, Height=11))]


def looks():
    centred = dict(left=4, right=4, align="0.5")
    defs = {
        "window": dict(client="window"),
        "group": box("groupEdge", "group"),
        "strip": dict(client="strip", docked=[(fill("stripEdge"), dict(OffsetLeft=0, OffsetTop=0, OffsetRight=0,
                                                                         Height=1))]),
        "divider": dict(client="groupEdge"),
        "labelText": dict(textLine=text("text")),
        "labelCaption": dict(textLine=text("caption")),
        "labelHeading": dict(textLine=text("heading")),
        "labelWarning": dict(textLine=text("warning")),
        "labelCentred": dict(textLine=text("caption", align="0.5")),
        "buttonNormal": dict(textLine=text("text", **centred), **box("buttonEdge", "buttonFace")),
        "buttonHover": dict(textLine=text("heading", **centred), **box("buttonEdge", "buttonHover")),
        "buttonPressed": dict(textLine=text("text", **centred), **box("buttonEdge", "buttonPressed")),
        "buttonFocused": dict(textLine=text("text", **centred), **box("focusEdge", "buttonFace")),
        "buttonFocusedHover": dict(textLine=text("heading", **centred), **box("focusEdge", "buttonHover")),
        "buttonDisabled": dict(textLine=text("dimText", **centred), **box("buttonDisabled", "buttonDisabled")),
        "checkOff": dict(docked=CHECK_BOX, textLine=text("text", left=20)),
        "checkOffHover": dict(docked=CHECK_BOX_HOVER, textLine=text("heading", left=20)),
        "checkOffDisabled": dict(docked=CHECK_BOX, textLine=text("dimText", left=20)),
        "checkOn": dict(docked=CHECK_BOX + CHECKED, textLine=text("text", left=20)),
        "checkOnHover": dict(docked=CHECK_BOX_HOVER + CHECKED, textLine=text("heading", left=20)),
        "checkOnDisabled": dict(docked=CHECK_BOX + CHECKED, textLine=text("dimText", left=20)),
        "clear": dict(),
        "combo": dict(docked=[inset("field"), ARROW], textLine=text("text", left=6, right=20), client="fieldEdge"),
        "comboHover": dict(docked=[inset("field"), ARROW], textLine=text("heading", left=6, right=20),
                           client="fieldHover"),
        "comboFocused": dict(docked=[inset("field"), ARROW], textLine=text("heading", left=6, right=20),
                             client="focusEdge"),
        "comboDisabled": dict(docked=[inset("buttonDisabled")], textLine=text("dimText", left=6, right=20),
                              client="buttonDisabled"),
        "list": box("focusEdge", "field"),
        # A row is hit where its look is opaque: a row drawn on the list's own
        # fill but transparent would let the pointer fall through to the list,
        # and pointing at it would highlight nothing (nor would a click on it
        # choose it).
        "item": dict(client="field", textLine=text("text", left=6, right=4)),
        "itemHot": dict(client="itemHot", textLine=text("heading", left=6, right=4)),
        "itemSelected": dict(client="itemSelected", textLine=text("heading", left=6, right=4)),
        "itemDisabled": dict(textLine=text("dimText", left=6, right=4)),
        "slider": dict(docked=[(fill("track"), dict(OffsetLeft=5, OffsetRight=-5, Height=4))]),
        "sliderDisabled": dict(docked=[(fill("buttonDisabled"), dict(OffsetLeft=5, OffsetRight=-5, Height=4))]),
        "thumb": box("buttonEdge", "thumb"),
        "thumbHover": box("focusEdge", "thumbHover"),
        "thumbDisabled": box("buttonDisabled", "buttonFace"),
        "toolTip": dict(textLine=text("tipText", left=4, right=4), **box("tipEdge", "tipFace")),
    }
    lines = []
    for name, spec in defs.items():
        lines += look(name, **spec)
    return lines


# Look lists: name to the look of each state in order.
def button_states(normal, hover, pressed, focused, focusedHover, disabled):
    # Buttons: 0 normal, 1 hovered, 2 pressed, 3..5 the same with the focus,
    # 6 disabled; the same again from 7 for a button that is on.
    return [normal, hover, pressed, focused, focusedHover, pressed, disabled]


BUTTON = button_states("buttonNormal", "buttonHover", "buttonPressed", "buttonFocused", "buttonFocusedHover",
                       "buttonDisabled")
LOOK_LISTS = {
    "window": ["window"], "group": ["group"], "strip": ["strip"], "divider": ["divider"],
    "labelText": ["labelText"], "labelCaption": ["labelCaption"], "labelHeading": ["labelHeading"],
    "labelWarning": ["labelWarning"], "labelCentred": ["labelCentred"],
    "button": BUTTON + BUTTON,
    "checkBox": ["checkOff", "checkOffHover", "checkOff", "checkOff", "checkOffHover", "checkOff", "checkOffDisabled",
                 "checkOn", "checkOnHover", "checkOn", "checkOn", "checkOnHover", "checkOn", "checkOnDisabled"],
    # Containers without a face still need a shown look: a control draws its
    # children with its shown looks.
    "none": ["clear"],
    "clear": ["clear"] * 14,
    # Drop-downs: 0 closed, +1 focused, +2 mouse over, 4 open, 5 open with
    # the mouse over, 6 disabled.
    "combo": ["combo", "comboFocused", "comboHover", "comboFocused", "comboFocused", "comboFocused", "comboDisabled"],
    "list": ["list"],
    # List rows: 0 normal, 1 hot, 2 pressed (3..5 marked), 6 disabled, 7..12
    # the same selected, 13 blank.
    "item": ["item", "itemHot", "itemHot", "item", "itemHot", "itemHot", "itemDisabled", "itemSelected",
             "itemSelected", "itemSelected", "itemSelected", "itemSelected", "itemSelected", "item"],
    # Sliders: 0 normal, 1 holding the focus, 2 disabled.
    "slider": ["slider", "slider", "sliderDisabled"],
    "thumb": button_states("thumb", "thumbHover", "thumbHover", "thumbHover", "thumbHover", "thumbDisabled") * 2,
    "toolTip": ["toolTip"],
}


def look_lists():
    lines = []
    for name, entries in LOOK_LISTS.items():
        lines.append('<LookList Name="%s" NumLooks="%d">' % (name, len(entries)))
        lines += ['  <Look Name="%s" Index="%d"/>' % (entry, i) for i, entry in enumerate(entries)]
        lines.append("</LookList>")
    return lines


# The control tree. A node is (class, name, (x, y, width, height), look list,
# options, children); options are further layout attributes.
def node(cls, name, rect, lookList="none", children=(), **options):
    return (cls, name, rect, lookList, options, list(children))


def label(name, rect, lookList="labelText", **options):
    return node("Framework.Label", name, rect, lookList, **options)


def button(name, rect, lookList="button", **options):
    return node("Framework.Button", name, rect, lookList, **options)


def combo(name, x, y, width, rows=4):
    """A combo box over its drop-down list of rows 20 pixels high, each as
    wide as the list inside its one-pixel frame (a row sized to itself would
    take the widest item's width, centred)."""
    item = node("Framework.ListBoxItem", "templateItem", (1, 1, -1, 20), "item", XSizeToControl="Client",
                XSizeRel=1)
    listBox = node("Framework.ListBox", "listBox", (0, 22, width, rows * 20 + 2), "list", [item], IsVisible="False",
                   ClipToParent="False")
    return node("Framework.ComboBox", name, (x, y, width, 22), "combo", [listBox])


HIDDEN = dict(IsVisible="False")
CAPTION_X, FIELD_X, FIELD_W = 12, 164, 160

VERSIONS = node("ControlPanel.Panel.Versions", "panelVersions", (10, 44, 406, 30), "group", [
    label("labelVersions", (12, 7, 100, 16), "labelHeading", FontStyle=1, **HIDDEN),
    label("labelPanel", (12, 7, 62, 16), "labelCaption"),
    label("labelPanelVersion", (76, 7, 120, 16)),
    label("labelFirmware", (212, 7, 66, 16), "labelCaption"),
    label("labelFirmwareVersion", (280, 7, 120, 16)),
    label("labelDriver", (212, 7, 66, 16), "labelCaption", **HIDDEN),
    label("labelDriverVersion", (280, 7, 120, 16), **HIDDEN),
])

SAMPLE_RATE = node("ControlPanel.Panel.SampleRate", "panelSampleRate", (0, 74, 406, 28), "none", [
    label("labelSampleRate", (CAPTION_X, 5, 148, 18), "labelCaption"),
    combo("comboBoxSampleRate", FIELD_X, 3, FIELD_W),
])

# Doubling sizes show the combo box, fixed steps the slider with its two
# buttons and the value; the panel starts with the first.
BUFFER_SIZE = node("ControlPanel.Panel.BufferSize", "panelBufferSize", (0, 104, 406, 28), "none", [
    label("labelBufferSize", (CAPTION_X, 5, 148, 18), "labelCaption"),
    combo("comboBoxBuffer", FIELD_X, 3, FIELD_W, rows=7),
    label("labelBufferSizePow2", (CAPTION_X, 5, 148, 18), "labelCaption", **HIDDEN),
    button("buttonDec", (FIELD_X, 3, 22, 22), **HIDDEN),
    node("Framework.Slider", "slider", (190, 3, 140, 22), "slider", [
        button("thumbStart", (0, 3, 10, 16), "thumb"),
        button("thumbEnd", (130, 3, 10, 16), "thumb"),
    ], **HIDDEN),
    button("buttonInc", (334, 3, 22, 22), **HIDDEN),
    label("labelValue", (360, 5, 40, 18), **HIDDEN),
])

# The latencies are never shown: their row stays hidden below the divider.
LATENCY_Y = 140
STANDARD_PROPERTIES = node("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties",
                           (10, 88, 406, 146), "group", [
    label("labelGrouperUserInfo", (CAPTION_X, 8, 300, 16), "labelHeading", FontStyle=1),
    label("labelClockSource", (CAPTION_X, 32, 148, 18), "labelCaption"),
    combo("comboBoxClockSource", FIELD_X, 30, FIELD_W, rows=5),
    label("labelClockExternalAbsent", (FIELD_X, 54, 240, 16), "labelWarning", **HIDDEN),
    label("labelClockRateMismatch", (FIELD_X, 54, 240, 16), "labelWarning", **HIDDEN),
    SAMPLE_RATE,
    BUFFER_SIZE,
    label("labelBufferInfo", (CAPTION_X, 138, 382, 1), "divider"),
    label("labelBufferDisabled", (FIELD_X, LATENCY_Y, 240, 16), "labelCaption", **HIDDEN),
    label("labelInputLatencyLabel", (CAPTION_X, LATENCY_Y, 64, 16), "labelCaption", **HIDDEN),
    label("labelInputLatency", (78, LATENCY_Y, 40, 16), **HIDDEN),
    label("labelOutputLatencyLabel", (124, LATENCY_Y, 74, 16), "labelCaption", **HIDDEN),
    label("labelOutputLatency", (200, LATENCY_Y, 40, 16), **HIDDEN),
    label("labelRoundTripLatencyLabel", (246, LATENCY_Y, 90, 16), "labelCaption", **HIDDEN),
    label("labelRoundTripLatency", (338, LATENCY_Y, 50, 16), **HIDDEN),
])

HOST_CONTROL = node("ControlPanel.Panel.HostControl", "panelHostControl", (10, 248, 406, 32), "group", [
    button("buttonASIOMonitor", (CAPTION_X, 6, 240, 20), "checkBox"),
    button("buttonHighPerformance", (370, 6, 24, 20), "clear"),
])

SUPPORT_BUTTONS = ("buttonManual", "buttonUpdates", "buttonSupport", "buttonFAQ", "buttonRegister")
SUPPORT = node("ControlPanel.Panel.Support", "panelSupport", (10, 294, 406, 40), "group", [
    button(name, (8 + 80 * i, 7, 72, 26), LayoutOrder=i) for i, name in enumerate(SUPPORT_BUTTONS)
])

DEVICE_VIEW = node("LumoMini.View.Device", "viewDevice", (0, 0, 426, 360), "none",
                   [label("labelTitle", (14, 10, 300, 26), "labelHeading", FontSize=14, FontStyle=1), VERSIONS,
                    STANDARD_PROPERTIES, HOST_CONTROL, SUPPORT])

# The strip along the bottom, in layout order: streaming, the attach state,
# and the host's monitoring control, with separators between them; each
# label wide enough for its longest text at the Asian skin's size.
SMALL = dict(FontSize="0.9", FontSizeIsRelative="True")
STATUS_VIEW = node("ControlPanel.View.Status", "viewStatus", (0, 361, 426, 30), "strip", [
    node("ControlPanel.AudioStatus", "audioStatus", (6, 7, 80, 16), "none", [
        label("labelStreamingStatus", (0, 0, 80, 16), **SMALL),
        label("labelAC3Status", (0, 0, 80, 16), **HIDDEN),
    ], LayoutOrder=0),
    label("labelStatusSeparator1", (86, 7, 10, 16), "labelCentred", LayoutOrder=1, **SMALL),
    label("labelAttachedState", (96, 7, 144, 16), LayoutOrder=2, **SMALL),
    label("labelStatusSeparator2", (240, 7, 10, 16), "labelCentred", LayoutOrder=3, **SMALL),
    node("ControlPanel.Panel.LLMStatus", "panelLLMStatus", (250, 7, 174, 16), "none", [
        label("labelLLMEnabledDisabled", (0, 0, 116, 16), LayoutOrder=0, **SMALL),
        label("labelSeparator", (116, 0, 10, 16), "labelCentred", LayoutOrder=1, **SMALL),
        label("labelLLMOnOff", (126, 0, 48, 16), LayoutOrder=2, **SMALL),
    ], LayoutOrder=4),
])

# The main window is of fixed size: 432 x 420 with its frame, which leaves a
# client area of 426 x 391 for the two views.
MAIN = node("LumoMini.MainControl", "mainControl", (0, 0, 432, 420), "window", [DEVICE_VIEW, STATUS_VIEW],
            XMinSizeAbs=432, YMinSizeAbs=420, XMaxSizeAbs=432, YMaxSizeAbs=420)
# A tooltip is its control's child but shows 20 pixels below the pointer,
# outside that control: it is not clipped to its parent.
TOOL_TIP = node("Framework.ToolTip", "toolTip", (0, 0, 200, 20), "toolTip", ClipToParent="False")


def control(tree, skin, depth):
    cls, name, (x, y, width, height), lookList, options, children = tree
    pad = "  " * depth
    placement = dict(XPositionAbs=x, YPositionAbs=y, XSizeAbs=width, YSizeAbs=height)
    if depth == 4:  # a top-level layout: placed by the application, not by position
        placement = dict(XSizeAbs=width, YSizeAbs=height)
    lines = [pad + "<SubControl%s>" % attrs(Class=cls, Name=name, **placement, **options)]
    # The per-skin element carries the control's font (its attributes above)
    # and its look list.
    lines.append(pad + "  <Skin%s/>" % attrs(Name=skin, **({"LookList": lookList} if lookList else {})))
    for child in children:
        lines += control(child, skin, depth + 1)
    lines.append(pad + "</SubControl>")
    return lines


def document():
    indent = lambda lines, n: ["  " * n + line for line in lines]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Written by make_skins.py: change that script, not this file. -->",
           "<Tavra_Skin_Definitions>", '  <Application Name="Tavra">', "    <Colorizers>"]
    out += ['      <Colorizer Name="%s" ColorType="SolidFill" Color="%s"/>' % item for item in COLOURS.items()]
    out += ["    </Colorizers>", "    <Parts>"] + indent(parts(), 3) + ["    </Parts>", "    <Looks>"]
    out += indent(looks(), 3) + ["    </Looks>", "    <LookLists>"] + indent(look_lists(), 3)
    out += ["    </LookLists>", "    <Skins>"]
    for skin, family, size in SKINS:
        out.append("      <Skin%s>" % attrs(Name=skin, FontName=family, FontSize=size))
        out += control(MAIN, skin, 4) + control(TOOL_TIP, skin, 4)
        out.append("      </Skin>")
    out += ["    </Skins>", "  </Application>", "</Tavra_Skin_Definitions>"]
    return "\n".join(out) + "\n"


with open(os.path.join(HERE, "Skins.xml"), "w") as output:
    output.write(document())
