// A control's appearance in one state: a client part inset by the four
// offsets of its look descriptor, parts docked to the look's edges, an
// optional image part over (or instead of) the client part, and an optional
// label text laid out by an LFontText and coloured by a text foreground part.
//
// Contracts:
// - Layout follows every size change: the client rectangle is the look less
//   its offsets, each edge kept inside the look; a docked part is placed by
//   its anchors (left, top, right, bottom offsets) and its own or its part's
//   size, centred with integer division where neither side is anchored; the
//   text box from the look's relative and absolute text edges.
// - Drawing (in the renderer's current local coordinates, the control's) is
//   limited to the dirty region (window pixels), and to the look's draw
//   region when that is not empty; each piece is drawn under a clip of its
//   own and skipped when it misses the current clip.
// - The label's colour is the text foreground part's colour (its alpha
//   times the part's multiplier). A bitmap foreground throws "Domain Error :
//   Bitmap fill for text foreground part not yet implemented. :
//   VN::LLook::DrawLabelText : ControlBase\Look : Line 289", a gradient one
//   the Line 298 error; a look without one draws no text.
// - GetColorAtPoint answers the first docked part (in order) whose colour at
//   the point is not fully transparent, else the image part's when not
//   transparent, else the client part's; 0x00FFFFFF where none is.
// - UI thread only.
#pragma once

#include <vector>

#include <windows.h>

#include "ControlBase/Drawing/FontText.h"
#include "ControlBase/Skins/LookDescriptor.h"
#include "ControlBase/Drawing/VisualPart.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/RectRegion.h"

namespace VN {

class LLook : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  static RCPtr<LLook> Create(const RCPtr<LLookDescriptor> &descriptor, bool wrap);

  void SetDescriptor(const RCPtr<LLookDescriptor> &descriptor, bool wrap);
  // Lays out again when the size changed; true.
  bool SetSize(const PointT<LONG> &size);
  // True when the text or font changed (or the look has no text).
  bool SetText(const String &text);
  bool SetFont(const RCPtr<LFont> &font);
  // With a bitmap: the image part (false); without: removes it (false when
  // there was one, true when nothing changed).
  bool SetImage(const RCPtr<LBitmap> &bitmap, LONG resizeType, bool replacesClientPart);
  // The part whose colour the label text takes.
  void SetTextForegroundPart(const RCPtr<LVisualPart> &part) { m_textForeground = part; }
  // The part drawn in the client rectangle (null: none).
  void SetClientPart(const RCPtr<LVisualPart> &part) { m_clientPart = part; }
  RCPtr<LStencil> GetStencil() const { return m_stencil; }
  DWORD GetColorAtPoint(const PointT<LONG> &point) const;

  // 1 when a part's Draw answered non-zero, else 0.
  virtual HRESULT DrawDockedParts(const RCPtr<LRenderer> &renderer, const RectRegion &dirty);
  virtual HRESULT DrawClientPart(const RCPtr<LRenderer> &renderer, const RectRegion &dirty);
  virtual HRESULT DrawLabelText(const RCPtr<LRenderer> &renderer, const RectRegion &dirty,
                                const PointT<double> &scrollOffset);

  const RCPtr<LLookDescriptor> &GetDescriptor() const { return m_descriptor; }
  PointT<LONG> GetSize() const { return m_size; }
  const RectT<LONG> &GetClientRect() const { return m_clientRect; }
  const std::vector<RectT<LONG>> &GetDockedRects() const { return m_dockedRects; }
  const RCPtr<LVisualPart> &GetClientPart() const { return m_clientPart; }
  // The image SetImage gave (null without one).
  const RCPtr<LVisualPart> &GetImagePart() const { return m_imagePart; }
  const RCPtr<LFontText> &GetFontText() const { return m_fontText; }
  PointT<LONG> GetTextPosition() const { return m_textPosition; }

  // When not empty, the look draws only inside it (look coordinates).
  RectRegion drawRegion;

 private:
  LLook() = default;
  void Layout();
  // The rectangles to draw, in local coordinates.
  std::vector<RectT<double>> EffectiveRects(LRenderer &renderer, const RectRegion &dirty) const;

  RCPtr<LLookDescriptor> m_descriptor;
  RCPtr<LVisualPart> m_textForeground;
  PointT<LONG> m_size;
  RectT<LONG> m_clientRect;
  std::vector<RectT<LONG>> m_dockedRects;
  std::vector<RCPtr<LVisualPart>> m_dockedParts;
  RCPtr<LVisualPart> m_clientPart;
  RCPtr<LVisualPart> m_imagePart;
  bool m_imageReplacesClientPart = false;
  RCPtr<LStencil> m_stencil;
  RCPtr<LFontText> m_fontText;
  PointT<LONG> m_textPosition;
};

}  // namespace VN
