/*
 * Keeps the process-wide list of shared fonts, hands out an existing match or a new entry, and
 * fills each font's metrics lazily from the running application's measuring renderer. GetFont adds
 * one reference that belongs to the list; ReleaseInternalReferences removes the entry and drops
 * exactly that reference.
 */
#include "Renderer/FontRenderer/Font.h"

#include <vector>

#include "Application/FrameworkApp.h"
#include "Renderer/Renderer.h"

namespace VN {

namespace {

// Each entry is one internal reference of its font.
std::vector<LFont *> &FontList() {
  // Allocated once and never deleted, so the list outlives static destruction.
  static auto *list = new std::vector<LFont *>;
  return *list;
}

LONG g_lastUniqueId = 0;

}  // namespace

LFont::LFont(const String &family, float size, LONG style)
    : m_family(family), m_size(size), m_style(style), m_uniqueId(++g_lastUniqueId) {}

LONG LFont::FindFont(const String &family, float size, LONG style) {
  const std::vector<LFont *> &list = FontList();
  // Walks from the end so the newest matching entry wins.
  for (size_t i = list.size(); i-- > 0;) {
    const LFont &font = *list[i];
    // A shared string buffer short-cuts the comparison.
    const bool sameFamily =
        font.m_family.GetBuffer().Get() == family.GetBuffer().Get() || font.m_family.Compare(family, false) == 0;
    if (sameFamily && font.m_size == size && font.m_style == style) return static_cast<LONG>(i);
  }
  return -1;
}

RCPtr<LFont> LFont::GetFont(const String &family, float size, LONG style) {
  const LONG found = FindFont(family, size, style);
  if (found >= 0) return RCPtr<LFont>(FontList()[static_cast<size_t>(found)]);
  RCPtr<LFont> font(new LFont(family, size, style));
  FontList().push_back(font.Get());
  // This extra reference is the list's own, beside the one held by the returned pointer.
  font->AddRef();
  font->AddInternalReferences(1);
  return font;
}

HRESULT LFont::ReleaseInternalReferences() {
  const LONG found = FindFont(m_family, m_size, m_style);
  // Fails unless this very object is the entry FindFont returns for its key.
  if (found < 0 || FontList()[static_cast<size_t>(found)] != this) return E_FAIL;
  FontList().erase(FontList().begin() + found);
  AddInternalReferences(-1);
  Release();
  return S_OK;
}

void LFont::ResolveMetrics() {
  if (m_height != -1) return;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  // Without a running application or a measuring renderer nothing is stored, so GetHeight then
  // returns -1.
  if (app == nullptr) return;
  RCPtr<LMeasurementRenderer> renderer = app->GetMeasuringRenderer();
  LONG height = -1, ascent = 0, descent = 0;
  if (!renderer || FAILED(renderer->GetFontMetrics(RCPtr<LFont>(this), height, ascent, descent))) return;
  m_height = height;
  m_ascent = ascent;
  m_descent = descent;
}

LONG LFont::GetHeight() {
  ResolveMetrics();
  return m_height;
}

LONG LFont::GetAscent() {
  ResolveMetrics();
  return m_ascent;
}

LONG LFont::GetDescent() {
  ResolveMetrics();
  return m_descent;
}

}  // namespace VN
