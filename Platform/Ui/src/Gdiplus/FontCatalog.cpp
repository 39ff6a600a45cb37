/*
 * Maps font family names and styles to faces through fontconfig, loading each face's file with
 * FreeType and wrapping it in a cairo font face. TheCatalog picks one catalog per fontconfig file
 * the machine names, and each public lookup holds that catalog's lock for its whole run.
 * FindFamily tells whether a family exists and how the catalog spells it. FindFace resolves a
 * family and style to a loaded face, synthesising bold or oblique when the file lacks them, and
 * GenericFamily resolves a generic name. FindFamily's and FindFace's answers, misses included, are
 * cached for the catalog's life.
 */
#include "FontCatalog.h"

#include <platform/MachineFiles.h>

#include <machine/Text.h>

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace Gdiplus {
namespace {

struct Catalog {
  std::mutex lock;
  FcConfig *config = nullptr;
  FT_Library library = nullptr;
  // Keyed by file, face index and synthesis, so one file drawn plain and with synthesised bold
  // gives two separate cairo faces.
  std::map<std::tuple<std::string, int, int>, std::unique_ptr<Face>> faces;  // file, index, synthesis
  // What each asked name and style resolved to, found or not. The fonts are
  // read once, when the catalog is made, so an answer never goes stale.
  std::map<std::string, std::optional<std::u16string>> families;  // asked name, folded
  std::map<std::pair<std::u16string, INT>, const Face *> styled;   // family, style

  // With no file, or a file fontconfig cannot load or build, config stays null and every lookup
  // answers nothing. If FreeType fails to start, library stays null, which stops FindFace only.
  explicit Catalog(const char *file) {
    if (!file) return;
    config = FcConfigCreate();
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8 *>(file), FcTrue) || !FcConfigBuildFonts(config)) {
      FcConfigDestroy(config);
      config = nullptr;
      return;
    }
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
};

// The catalog of the machine the process is in now. A process that joins
// another machine (a test) gets a new one; the old one's faces stay open.
Catalog &TheCatalog() {
  // Never destroyed: drawing threads may still ask while the process exits,
  // and the catalogs' fontconfig and FreeType objects stay reachable.
  static auto *lock = new std::mutex;
  static auto *catalogs = new std::map<std::string, std::unique_ptr<Catalog>>;
  const char *file = platform::MachineFontConfigFile();
  std::lock_guard<std::mutex> held(*lock);
  // The file is looked up on each call, so a change of the machine's file gives a new catalog
  // while the old one stays in the map.
  std::unique_ptr<Catalog> &catalog = (*catalogs)[file ? file : ""];
  if (!catalog) catalog = std::make_unique<Catalog>(file);
  return *catalog;
}

std::optional<std::u16string> FamilyOf(FcPattern *pattern) {
  FcChar8 *family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch) return std::nullopt;
  return machine::ToUtf16(reinterpret_cast<const char *>(family));
}

FaceMetrics ReadMetrics(FT_Face face) {
  FaceMetrics metrics;
  metrics.emHeight = face->units_per_EM;
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto *hhea = static_cast<TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // The OS/2 table's Windows ascent and descent are used when the table is present and its version
  // is not 0xFFFF. Otherwise FreeType's ascender and descender are used, each floored at 0.
  if (os2 && os2->version != 0xFFFF) {
    metrics.cellAscent = os2->usWinAscent;
    metrics.cellDescent = os2->usWinDescent;
  } else {
    metrics.cellAscent = static_cast<UINT16>(std::max<FT_Short>(face->ascender, 0));
    metrics.cellDescent = static_cast<UINT16>(std::max<FT_Short>(static_cast<FT_Short>(-face->descender), 0));
  }
  int cell = metrics.cellAscent + metrics.cellDescent;
  int hheaSpacing = hhea ? hhea->Ascender - hhea->Descender + hhea->Line_Gap : 0;
  // Line spacing is the larger of the cell height and the hhea ascender minus descender plus gap,
  // capped at 0xFFFF. For example, ascent 1854 and descent 434 give a cell of 2288, while hhea
  // values of 1854, -434 and gap 67 give 2355, which wins.
  metrics.lineSpacing = static_cast<UINT16>(std::min(std::max(cell, hheaSpacing), 0xFFFF));
  return metrics;
}

std::optional<std::u16string> ListFamily(Catalog &catalog, const std::string &wanted) {
  FcPattern *all = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet *fonts = FcFontList(catalog.config, all, objects);
  std::optional<std::u16string> found;
  for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
    FcChar8 *family = nullptr;
    // A font may carry several family names, and each one is compared ignoring case. The first
    // match returns the name as the catalog spells it, so asking for "arial" can answer "Arial".
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
      if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8 *>(wanted.c_str())) == 0) {
        found = machine::ToUtf16(reinterpret_cast<const char *>(family));
        break;
      }
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  return found;
}

const Face *MatchFace(Catalog &catalog, const std::u16string &family, INT style) {
  bool bold = style & FontStyleBold, italic = style & FontStyleItalic;
  std::string name = machine::ToUtf8(family);
  FcPattern *pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(catalog.config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *match = FcFontMatch(catalog.config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  FcChar8 *file = nullptr;
  int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  std::optional<std::u16string> matched = FamilyOf(match);
  // fontconfig's substitution may answer with another family. The match is accepted only when its
  // family equals the asked name ignoring case, so a missing family yields nullptr rather than a
  // fallback font.
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && matched &&
            FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8 *>(machine::ToUtf8(*matched).c_str()),
                               reinterpret_cast<const FcChar8 *>(name.c_str())) == 0;
  // The path is copied before match is destroyed, because file points into it.
  std::string path = ok ? reinterpret_cast<const char *>(file) : "";
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  FcPatternDestroy(match);
  if (!ok) return nullptr;
  // Bold is synthesised when bold was asked and the file's weight is below bold. Oblique is
  // synthesised only when italic was asked and the file is upright, so a file with an oblique
  // slant is used as it is.
  int synthesis = (bold && weight < FC_WEIGHT_BOLD ? CAIRO_FT_SYNTHESIZE_BOLD : 0) |
                  (italic && slant == FC_SLANT_ROMAN ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0);
  auto key = std::make_tuple(path, index, synthesis);
  auto found = catalog.faces.find(key);
  if (found != catalog.faces.end()) return found->second.get();
  FT_Face ftFace = nullptr;
  // A file FreeType cannot open gives nullptr, which FindFace caches like any other answer.
  if (FT_New_Face(catalog.library, path.c_str(), index, &ftFace) != 0) return nullptr;
  auto face = std::make_unique<Face>();
  face->metrics = ReadMetrics(ftFace);
  // The FreeType face lives as long as the cairo face: the catalog keeps both.
  face->cairo = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
  cairo_ft_font_face_set_synthesize(face->cairo, static_cast<unsigned>(synthesis));
  return catalog.faces.emplace(key, std::move(face)).first->second.get();
}

}  // namespace

std::optional<std::u16string> FindFamily(const std::u16string &name) {
  Catalog &catalog = TheCatalog();
  std::lock_guard<std::mutex> held(catalog.lock);
  // A missing config or an empty name returns nothing, and nothing is cached.
  if (!catalog.config || name.empty()) return std::nullopt;
  std::string wanted = machine::ToUtf8(name);
  // The key is the lower-cased name, so "ARIAL" and "arial" share one cached answer. ListFamily
  // still gets the name as asked and compares it ignoring case.
  FcChar8 *folded = FcStrDowncase(reinterpret_cast<const FcChar8 *>(wanted.c_str()));
  std::string key = folded ? reinterpret_cast<const char *>(folded) : wanted;
  FcStrFree(folded);
  auto known = catalog.families.find(key);
  if (known == catalog.families.end()) known = catalog.families.emplace(key, ListFamily(catalog, wanted)).first;
  return known->second;
}

const Face *FindFace(const std::u16string &family, INT style) {
  Catalog &catalog = TheCatalog();
  std::lock_guard<std::mutex> held(catalog.lock);
  if (!catalog.config || !catalog.library) return nullptr;
  // Only the bold and italic bits count, so other style bits share the same cached face.
  auto key = std::make_pair(family, style & (FontStyleBold | FontStyleItalic));
  auto known = catalog.styled.find(key);
  if (known == catalog.styled.end()) known = catalog.styled.emplace(key, MatchFace(catalog, family, style)).first;
  return known->second;
}

std::optional<std::u16string> GenericFamily(const char *generic) {
  Catalog &catalog = TheCatalog();
  std::lock_guard<std::mutex> held(catalog.lock);
  if (!catalog.config) return std::nullopt;
  // The generic name goes through fontconfig's substitution, and the best match's family is
  // returned as it is, without the name check MatchFace makes.
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(generic));
  FcConfigSubstitute(catalog.config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *match = FcFontMatch(catalog.config, pattern, &result);
  std::optional<std::u16string> family = match ? FamilyOf(match) : std::nullopt;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace Gdiplus
