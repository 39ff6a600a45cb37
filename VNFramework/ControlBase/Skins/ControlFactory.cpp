/*
 * Loads the factory's string tables and skins from resources or files and answers lookups on them.
 * LoadResources picks the sources from the path and calls LoadStringTablesFrom, which repeats
 * string-table passes at falling-back locales until a pass finds matches; LoadSkinsFrom then
 * parses the skins. Both get their bytes through GetSourceBytes and parse them with ParseBytes,
 * sharing reader state such as m_stringTableMode, m_lcid and m_matchCount. Afterwards the current
 * skin index selects the skin that FindLayout and GetSkinFont consult, while the table and
 * name-keyed getters read the stores directly.
 */
#include "ControlBase/Skins/ControlFactory.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/File.h"

namespace VN {

namespace {

constexpr DWORD kReadUntranslated = 0x10000;

// Heap-allocated and never deleted, so the empty pointer that FindLayout returns by reference is
// never destroyed, even while statics are torn down.
const RCPtr<LControlDescriptor> &NoLayout() {
  static const RCPtr<LControlDescriptor> *const empty = new RCPtr<LControlDescriptor>();
  return *empty;
}

// Returns a copy of the stored pointer, or an empty one when the name is absent; the map itself is
// not changed.
template <class T>
RCPtr<T> Find(const std::map<StringT<WCHAR, char>, RCPtr<T>> &store, const StringT<WCHAR, char> &name) {
  const auto found = store.find(name);
  return found != store.end() ? found->second : RCPtr<T>();
}

// The resource name of a source after its "::": upper case, "." and " " as "_".
StringT<WCHAR, char> ResourceName(const StringT<WCHAR, char> &source) {
  // MidToEnd(2) drops the leading "::", so "::main skin.x" becomes "MAIN SKIN.X" and then
  // "MAIN_SKIN_X".
  StringT<WCHAR, char> name = source.MidToEnd(2).ToUpper();
  name.ReplaceChars(u". ", u'_');
  return name;
}

}  // namespace

LControlFactory::LControlFactory(const String &applicationName)
    : m_applicationName(applicationName), m_resourceModule(GetModuleHandleW(nullptr)) {}

HRESULT LControlFactory::LoadResources(const String &path, LONG lcid) {
  HRESULT result;
  // Only the exact text "::" selects resources; the kept prefix makes each name "::" plus a fixed
  // name, which ResourceName strips again.
  if (path.EqualsChars(u"::")) {
    m_pathPrefix = path;
    result = LoadStringTablesFrom(m_pathPrefix + String(u"APP_STRINGS"), kResource,
                                  m_pathPrefix + String(u"FRAMEWORK_STRINGS"), kResource, lcid);
    // A failed string-table load returns before any skin is read.
    if (FAILED(result)) return result;
    return LoadSkinsFrom(m_pathPrefix + String(u"APP_SKINS"), kResource);
  }
  // Any other path is a folder, even one that starts with "::".
  m_pathPrefix = path + String(u"\\");
  // Both sources are read as files here, even when the folder name starts with "::".
  result = LoadStringTablesFrom(m_pathPrefix + String(u"StringTables.xml"), kFile,
                                m_pathPrefix + String(u"FrameworkStrings.xml"), kFile, lcid);
  if (FAILED(result)) return result;
  return LoadSkinsFrom(m_pathPrefix + String(u"Skins.xml"), kFile);
}

LControlFactory::SourceKind LControlFactory::KindOf(const String &source) {
  // Only the first two characters count: "::X" is a resource, while ":X" or "X" is a file.
  return source.Left(2).EqualsChars(u"::") ? kResource : kFile;
}

HRESULT LControlFactory::GetSourceBytes(const String &source, SourceKind kind, std::vector<char> &storage,
                                        const char *&bytes, size_t &size) const {
  if (kind == kResource) {
    const String name = ResourceName(source);
    // Looks the name up among resources of type "VNXML" in m_resourceModule; any failing step
    // leaves data null.
    HRSRC resource = FindResourceW(m_resourceModule, name.GetChars(), u"VNXML");
    HGLOBAL loaded = resource != nullptr ? LoadResource(m_resourceModule, resource) : nullptr;
    const void *data = loaded != nullptr ? LockResource(loaded) : nullptr;
    size = resource != nullptr ? SizeofResource(m_resourceModule, resource) : 0;
    // A missing, unloadable or zero-length resource gives S_FALSE, which a string-table pass
    // treats as nothing to read and skin loading turns into E_FAIL.
    if (data == nullptr || size == 0) return S_FALSE;
    bytes = static_cast<const char *>(data);
    return S_OK;
  }
  File file(source, String(), kReadUntranslated);
  const LONG length = file.GetLength();
  try {
    // Only an allocation failure becomes E_OUTOFMEMORY; other exceptions leave this method.
    storage.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  LONG done = 0;
  // Reads until length bytes have arrived or a read returns 0 or less, so a short read leaves done
  // below length.
  while (done < length) {
    const LONG got = file.Read(storage.data() + done, static_cast<DWORD>(length - done), -1);
    if (got <= 0) break;
    done += got;
  }
  file.Close();
  // Shrinks the buffer to what was actually read, so size reports real bytes rather than the
  // length the file gave.
  storage.resize(static_cast<size_t>(done));
  bytes = storage.data();
  size = storage.size();
  return S_OK;
}

HRESULT LControlFactory::StringTablePass(const String &source, SourceKind kind) {
  std::vector<char> storage;
  const char *bytes = nullptr;
  size_t size = 0;
  const HRESULT got = GetSourceBytes(source, kind, storage, bytes, size);
  // S_FALSE from a missing resource counts as success with no matches; any other result that is
  // not S_OK is passed on.
  if (got != S_OK) return got == S_FALSE ? S_OK : got;
  // The parse result is dropped, so malformed XML never fails the load.
  ParseStringTables(bytes, size, m_lcid);  // an XML error ends the pass; what it read stays
  return S_OK;
}

HRESULT LControlFactory::ParseStringTables(const char *bytes, size_t size, LONG lcid) {
  // The handlers compare texts against this lcid, and the match count restarts at 0 so that each
  // pass's count is its own.
  m_lcid = lcid;
  m_stringTableMode = true;
  m_capturingText = false;
  m_matchCount = 0;
  const HRESULT result = ParseBytes(bytes, size);
  // String-table mode lasts for this pass only: left set, a later skin Parse
  // would read nothing and still answer S_OK.
  m_stringTableMode = false;
  return result;
}

// Each source is read by its own kind: a file behind a resource (or the
// reverse) is still found, and a missing file still raises its error.
HRESULT LControlFactory::LoadStringTables(const String &applicationSource, const String &frameworkSource, LONG lcid) {
  return LoadStringTablesFrom(applicationSource, KindOf(applicationSource), frameworkSource, KindOf(frameworkSource),
                              lcid);
}

HRESULT LControlFactory::LoadStringTablesFrom(const String &applicationSource, SourceKind applicationKind,
                                              const String &frameworkSource, SourceKind frameworkKind, LONG lcid) {
  m_lcid = lcid;
  HRESULT result = StringTablePass(applicationSource, applicationKind);
  if (FAILED(result)) return result;
  if (m_matchCount == 0) {
    // First fallback: 0x0404, 0x0C04 and 0x1404 retry as 0x7C04, and any other locale retries as
    // its primary language, e.g. 0x0407 & 0xFF = 0x07.
    m_lcid = (lcid == 0x0404 || lcid == 0x0C04 || lcid == 0x1404) ? 0x7C04 : (lcid & 0xFF);
    if (FAILED(result = StringTablePass(applicationSource, applicationKind))) return result;
  }
  // Still no match: the source is parsed whole again at English, 9.
  if (m_matchCount == 0) {
    m_lcid = 9;
    if (FAILED(result = StringTablePass(applicationSource, applicationKind))) return result;
  }
  // The framework source is read at whatever locale the application passes settled on, with
  // English as its only fallback.
  if (FAILED(result = StringTablePass(frameworkSource, frameworkKind))) return result;
  if (m_matchCount == 0) {
    m_lcid = 9;
    if (FAILED(result = StringTablePass(frameworkSource, frameworkKind))) return result;
  }
  // Returns S_OK even when no pass matched anything.
  return S_OK;
}

HRESULT LControlFactory::LoadSkins(const String &source) { return LoadSkinsFrom(source, KindOf(source)); }

HRESULT LControlFactory::LoadSkinsFrom(const String &source, SourceKind kind) {
  std::vector<char> storage;
  const char *bytes = nullptr;
  size_t size = 0;
  try {
    const HRESULT got = GetSourceBytes(source, kind, storage, bytes, size);
    // Out of memory is reported as such; S_FALSE from a missing resource and any other failure
    // become E_FAIL.
    if (got == E_OUTOFMEMORY) return got;
    if (got != S_OK) return E_FAIL;
  } catch (const std::exception &) {
    return E_FAIL;
  }
  // Clears reader state an earlier parse may have left set, so the skin elements are read in skin
  // mode from the top.
  m_stringTableMode = false;
  m_inCreateParam = false;
  m_inLooks = false;
  m_currentControl.Reset();
  const HRESULT result = ParseBytes(bytes, size);
  // Whatever this parse appended, the current index goes back to 0, the first skin loaded overall.
  m_currentSkinIndex = 0;
  return result;
}

HRESULT LControlFactory::Parse(const char *buffer, size_t length) {
  // A length of 0 makes the buffer be read as a zero-terminated string, so the buffer must then
  // hold a zero byte.
  return ParseBytes(buffer, length != 0 ? length : std::strlen(buffer));
}

HRESULT LControlFactory::RegisterControlCreateFunction(const String &className, ControlCreateFunction function) {
  // emplace leaves an existing entry unchanged, so the first function registered for a class
  // stays.
  m_createFunctions.emplace(className, function);
  return S_OK;
}

HRESULT LControlFactory::GetControlCreateFunction(const String &className, ControlCreateFunction &function) const {
  const auto found = m_createFunctions.find(className);
  // An unknown class throws rather than returning a failure code.
  if (found == m_createFunctions.end())
    ThrowException<std::runtime_error>("", "VN::LControlFactory::GetControlCreateFunction",
                                       "ControlBase\\ControlFactory", 53);
  function = found->second;
  return S_OK;
}

const RCPtr<LControlDescriptor> *LControlFactory::CurrentSkin() const {
  // Checks the index before GetAt; an empty entry also counts as no current skin.
  if (m_currentSkinIndex < 0 || m_currentSkinIndex >= m_skins.GetCount()) return nullptr;
  const RCPtr<LControlDescriptor> *skin = m_skins.GetAt(m_currentSkinIndex);
  return skin != nullptr && *skin ? skin : nullptr;
}

RCPtr<LControlDescriptor> LControlFactory::GetSkin(LONG index) const {
  const RCPtr<LControlDescriptor> *skin = m_skins.GetAt(index);
  return skin != nullptr ? *skin : RCPtr<LControlDescriptor>();
}

const RCPtr<LControlDescriptor> &LControlFactory::FindLayout(const String &name) const {
  const RCPtr<LControlDescriptor> *skin = CurrentSkin();
  if (skin == nullptr) return NoLayout();
  const auto &children = (*skin)->children;
  // Searches from the last child back, so the last top-level definition with that name wins.
  for (LONG i = children.GetCount() - 1; i >= 0; --i) {
    const RCPtr<LControlDescriptor> &child = *children.GetAt(i);
    if (child->name == name) return child;
  }
  return NoLayout();
}

RCPtr<LControlDescriptor> LControlFactory::CloneControlDescriptor(const RCPtr<LControlDescriptor> &templateDescriptor,
                                                                  const RCPtr<LLayoutDescriptor> &layout,
                                                                  const String &name) const {
  RCPtr<LControlDescriptor> copy = templateDescriptor->Copy();
  copy->name = name;
  copy->layoutDescriptor = layout;
  return copy;
}

bool LControlFactory::GetSkinFont(String &name, float &size, LONG &style) const {
  const RCPtr<LControlDescriptor> *skin = CurrentSkin();
  // With no current skin or no skin descriptor, nothing is set and the result is true.
  if (skin == nullptr || !(*skin)->skinDescriptor) return true;
  const LSkinDescriptor &font = *(*skin)->skinDescriptor;
  bool none = true;
  if (!font.fontName.IsEmpty()) {
    name = font.fontName;
    none = false;
  }
  if (font.fontSize >= 1.0f) {
    size = font.fontSize;
    none = false;
  }
  // A style makes the result false whatever else was set, e.g. a skin with only a style set
  // returns false.
  if (font.fontStyle != -1) {
    style = font.fontStyle;
    return false;
  }
  // True only when neither the name nor the size was set.
  return none;
}

RCPtr<LStringTable> LControlFactory::CopyOfTable(const String &id) const {
  const auto found = m_stringTables.find(id);
  // Returns a new table built from the stored map, so callers can change it without touching the
  // store.
  return found != m_stringTables.end() ? LStringTable::CreateFromMap(found->second) : RCPtr<LStringTable>();
}

RCPtr<LStringTable> LControlFactory::GetFrameworkStringTable() const { return CopyOfTable(String(u"Framework")); }

RCPtr<LStringTable> LControlFactory::GetApplicationStringTable() const {
  // The application table's id is "|" followed by the application name.
  return CopyOfTable(String(u"|") + m_applicationName);
}

RCPtr<LStringTable> LControlFactory::GetStringTable(const LControlDescriptor *parentDescriptor,
                                                    const String &name) const {
  // The id is the parent's class or the application name, "|", then the name; parent class
  // "Dialog" with "OK" gives "Dialog|OK".
  const String prefix = parentDescriptor != nullptr ? parentDescriptor->className : m_applicationName;
  return CopyOfTable(prefix + String(u"|") + name);
}

RCPtr<LColorizer> LControlFactory::GetColorizer(const String &name) const { return Find(m_colorizers, name); }
RCPtr<LVisualPartDescriptor> LControlFactory::GetPart(const String &name) const { return Find(m_parts, name); }
RCPtr<LLookDescriptor> LControlFactory::GetLook(const String &name) const { return Find(m_looks, name); }
RCPtr<LLookList> LControlFactory::GetLookList(const String &name) const { return Find(m_lookLists, name); }

}  // namespace VN
