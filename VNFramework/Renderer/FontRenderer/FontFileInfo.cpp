/*
 * Builds the family-to-file registry from the system fonts folder and answers, for a font object,
 * a numeric file id whose path the registry can give back. ScanSystemFonts clears the registry,
 * reads each file whole, parses its names with ReadFontNames and calls Register once per name.
 * GetFileID resolves and caches the family per font object, and GetPath decodes the id. Both
 * registry parts live in one heap singleton that ClearRegistry empties together.
 */
#include "Renderer/FontRenderer/FontFileInfo.h"

#include <shlobj.h>

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"
#include "Renderer/FontRenderer/FontNames.h"
#include "Utilities/Storage/File.h"

namespace VN {

namespace {

using String = LFontFileInfo::String;

// Families in creation order, where a family's position is its index in file ids, plus the
// per-font cache.
struct Registry {
  std::vector<RCPtr<LFontFileInfo>> infos;
  // Per font object: the font (kept alive) and its info.
  std::map<const LFont *, std::pair<RCPtr<LFont>, RCPtr<LFontFileInfo>>> byFont;
};

Registry &TheRegistry() {
  static auto *registry = new Registry;
  return *registry;
}

// The slots tried for each style, nearest first.
constexpr LONG kSlotOrder[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}, {3, 1, 2, 0}};

// Searches newest first with String's ==; gives null when no family matches.
RCPtr<LFontFileInfo> FindFamily(const String &family) {
  const std::vector<RCPtr<LFontFileInfo>> &infos = TheRegistry().infos;
  for (auto it = infos.rbegin(); it != infos.rend(); ++it)
    if ((*it)->GetFamily() == family) return *it;
  return RCPtr<LFontFileInfo>();
}

// Regular files only, each as folder\name; an unmatched pattern or a missing folder gives an empty
// list.
std::vector<String> FilesMatching(const String &folder, const WCHAR *pattern) {
  std::vector<String> paths;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + String(u"\\") + String(pattern)).GetChars(), &found);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      paths.push_back(folder + String(u"\\") + String(found.cFileName));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return paths;
}

// The file's bytes, or nothing when it cannot be opened or read whole.
std::optional<std::vector<BYTE>> ReadWhole(const String &path) {
  try {
    File file(path, String(), 0);
    const LONG length = file.GetLength();
    if (length < 0) return std::nullopt;
    std::vector<BYTE> bytes(static_cast<size_t>(length));
    if (length > 0 && file.Read(bytes.data(), static_cast<DWORD>(length), 0) != length) return std::nullopt;
    return bytes;
  } catch (const ExceptionBase &) {
    return std::nullopt;
  }
}

}  // namespace

void LFontFileInfo::Register(const String &family, const String &style, const String &path) {
  RCPtr<LFontFileInfo> info = FindFamily(family);
  if (!info) {
    std::vector<RCPtr<LFontFileInfo>> &infos = TheRegistry().infos;
    // The new family's index is its position in the list, so ids stay meaningful only until
    // ClearRegistry.
    info = RCPtr<LFontFileInfo>(new LFontFileInfo(family, static_cast<LONG>(infos.size())));
    infos.push_back(info);
  }
  // Only these exact lower-case style strings pick a slot; "oblique", for example, lands in
  // regular, and a second regular file of the family replaces the first path.
  LONG slot = LFont::kRegular;
  if (style.EqualsChars(u"bold")) slot = LFont::kBold;
  if (style.EqualsChars(u"italic")) slot = LFont::kItalic;
  if (style.EqualsChars(u"bold italic")) slot = LFont::kBoldItalic;
  info->m_paths[slot] = path;
}

void LFontFileInfo::ClearRegistry() {
  Registry &registry = TheRegistry();
  registry.byFont.clear();
  registry.infos.clear();
}

HRESULT LFontFileInfo::ScanSystemFonts() {
  ClearRegistry();
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // Retries with the smaller OSVERSIONINFOW size when the extended structure is refused.
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) {
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) return E_FAIL;
  }
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, folder)))
    return E_FAIL;
  std::vector<String> paths = FilesMatching(String(folder), u"*.ttf");
  const std::vector<String> collections = FilesMatching(String(folder), u"*.ttc");
  // .ttc paths follow the .ttf ones, so a collection registered later replaces a .ttf of the same
  // family and style.
  paths.insert(paths.end(), collections.begin(), collections.end());
  for (const String &path : paths) {
    const std::optional<std::vector<BYTE>> bytes = ReadWhole(path);
    // Unreadable files and files that ReadFontNames rejects are skipped without failing the scan.
    if (!bytes) continue;
    const std::optional<std::vector<FontName>> names = ReadFontNames(bytes->data(), bytes->size());
    if (!names) continue;
    for (const FontName &name : *names) Register(name.family, name.style, path);
  }
  return S_OK;
}

LONG LFontFileInfo::GetFileID(const RCPtr<LFont> &font) {
  Registry &registry = TheRegistry();
  RCPtr<LFontFileInfo> info;
  // Keyed by object address, so two fonts with equal families are resolved separately; the stored
  // RCPtr keeps the key's object alive.
  auto known = registry.byFont.find(font.Get());
  if (known != registry.byFont.end()) {
    info = known->second.second;
  } else {
    info = FindFamily(font->GetFamily());
    if (!info) {
      String family;
      float size = 0;
      LONG style = 0;
      LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
      // Falls back to the application's default family; the default size and style are ignored.
      if (app != nullptr && SUCCEEDED(app->GetDefaultFont(family, size, style))) info = FindFamily(family);
    }
    if (!info)
      ThrowException<std::runtime_error>("", "VN::LFontFileInfo::GetFileID", "Renderer\\FontRenderer\\FontFileInfo",
                                         466);
    registry.byFont.emplace(font.Get(), std::make_pair(font, info));
  }
  const LONG style = font->GetStyle();
  // Fills an empty own-style slot from the first non-empty slot in kSlotOrder: italic (2) with
  // only regular set tries 2, 3, 0 and copies the regular path. If all four slots are empty, the
  // slot stays empty.
  if (style >= 0 && style < 4 && info->m_paths[style].IsEmpty()) {
    for (LONG slot : kSlotOrder[style]) {
      if (!info->m_paths[slot].IsEmpty()) {
        info->m_paths[style] = info->m_paths[slot];
        break;
      }
    }
  }
  // Family index 3 with bold gives 3 x 4 + 1 = 13.
  return info->m_index * 4 + style;
}

String LFontFileInfo::GetPath(LONG id) {
  const std::vector<RCPtr<LFontFileInfo>> &infos = TheRegistry().infos;
  // id / 4 picks the family and id & 3 the slot: 13 gives family 3, slot 1.
  if (id < 0 || static_cast<size_t>(id / 4) >= infos.size()) return String();
  return infos[static_cast<size_t>(id / 4)]->m_paths[id & 3];
}

}  // namespace VN
