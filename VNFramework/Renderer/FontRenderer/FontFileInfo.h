// The registry of font files: which TrueType file of the machine's fonts
// folder holds each family in each style, for renderers that draw glyphs
// from font files. A font-file id is index x 4 + style (0 regular, 1 bold,
// 2 italic, 3 bold italic); GetPath gives its file.
//
// Contracts:
// - ScanSystemFonts empties the registry and fills it from the fonts folder
//   (SHGetFolderPathW CSIDL_FONTS): the "*.ttf" files, then the "*.ttc"
//   files; E_FAIL without a Windows version or a fonts folder. Each font of
//   a file registers its family (case-sensitive) with its file in the slot
//   of its style ("bold", "italic", "bold italic", anything else regular);
//   a later file of the same family and style replaces the path.
// - A file that cannot be opened or read whole, or whose counts or offsets
//   point outside it (FontNames.h), registers nothing.
// - GetFileID finds the font's family, else the application's default
//   family, else throws "Runtime Error : VN::LFontFileInfo::GetFileID :
//   Renderer\FontRenderer\FontFileInfo : Line 466" (nothing remembered). The
//   answer is remembered per font object (which it keeps alive until the
//   registry is emptied). An empty slot of the font's own style takes the
//   path chosen for it (the nearest style that has one).
// - UI thread only; nothing is locked.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/FontRenderer/Font.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LFontFileInfo : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  static HRESULT ScanSystemFonts();
  // Empties the registry and lets go of the fonts it kept.
  static void ClearRegistry();
  static LONG GetFileID(const RCPtr<LFont> &font);
  // Empty for a negative id, an index past the registry or an empty slot.
  static String GetPath(LONG id);
  // Registers one font of a file.
  static void Register(const String &family, const String &style, const String &path);

  const String &GetFamily() const { return m_family; }
  LONG GetIndex() const { return m_index; }

 private:
  LFontFileInfo(const String &family, LONG index) : m_family(family), m_index(index) {}

  String m_family;
  String m_paths[4];  // by style: regular, bold, italic, bold italic
  LONG m_index;
};

}  // namespace VN
