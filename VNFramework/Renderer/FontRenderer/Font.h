// The shared description of a font: family, size in points and style (0
// regular, 1 bold, 2 italic, 3 bold italic), with its pixel metrics asked
// of the application's measuring renderer once.
//
// Contracts:
// - GetFont hands out one object per (family without case, exact size,
//   style) from a process-wide list, searched from its newest font. The
//   list's reference is internal: a font only the list holds leaves it.
// - Height, ascent (negative) and descent are asked for on first use; a
//   failed query leaves them unknown and the next use asks again.
// - Every font gets a process-unique id, 1 for the first.
// - UI thread only; the list and the id counter are not locked.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LFont : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  static constexpr LONG kRegular = 0;
  static constexpr LONG kBold = 1;
  static constexpr LONG kItalic = 2;
  static constexpr LONG kBoldItalic = 3;

  static RCPtr<LFont> GetFont(const String &family, float size, LONG style);
  // The list index of the matching font, or -1.
  static LONG FindFont(const String &family, float size, LONG style);

  const String &GetFamily() const { return m_family; }
  float GetSize() const { return m_size; }
  LONG GetStyle() const { return m_style; }
  LONG GetUniqueID() const { return m_uniqueId; }
  LONG GetHeight();
  LONG GetAscent();
  LONG GetDescent();

  HRESULT ReleaseInternalReferences() override;

 private:
  LFont(const String &family, float size, LONG style);
  // Asks the measuring renderer while the height is unknown.
  void ResolveMetrics();

  String m_family;
  float m_size;
  LONG m_style;
  LONG m_height = -1;
  LONG m_ascent = 0;
  LONG m_descent = 0;
  LONG m_uniqueId;
};

}  // namespace VN
