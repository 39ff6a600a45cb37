// The one registry and store of what a user interface is built from: control
// classes by name (their create functions), the string tables of one locale,
// and the skins with every colorizer, part, look, look list and layout they
// define. Filled once at start-up from the program's resources of type
// "VNXML" or from XML files in a folder; UI thread only.
//
// Contracts:
// - A source whose name starts with "::" is a resource: the rest upper-cased,
//   with "." and " " turned into "_" (so "::main skin.x" is MAIN_SKIN_X).
//   Anything else is a file, read whole through VN::File.
// - String tables load before skins; a text is kept only in the locale the
//   passes settle on (the exact locale, then its primary language, with
//   0x7C04 for Chinese in Taiwan, Hong Kong and Macao, then English 9).
// - Name-keyed stores keep the first definition of a name; of layouts, the
//   last top-level definition in a skin wins.
// - A parse that fails (malformed XML, a SubControl without Class or Name)
//   returns E_FAIL and keeps what was read before the failure.
// - An index outside the loaded skins selects no skin: FindLayout gives the
//   shared empty pointer and GetSkinFont changes nothing and returns true.
#pragma once

#include <map>
#include <vector>

#include <windows.h>

#include "ControlBase/Skins/ControlDescriptor.h"
#include "ControlBase/Skins/LookDescriptor.h"
#include "ControlBase/Skins/SkinDescriptor.h"
#include "ControlBase/Skins/StringTable.h"
#include "ControlBase/Skins/VisualPartDescriptor.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LRootWindow;

class LControlFactory : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // The largest NumLooks a look list may have; a larger (or negative) one
  // makes the LookList element be ignored.
  static constexpr LONG kMaxLooksPerList = 1024;
  // The deepest nesting of SubControl elements a skin may have; a deeper
  // one fails the parse. Descriptors, like the controls made from them, are
  // released and walked recursively, one stack frame per level.
  static constexpr size_t kMaxSubControlDepth = 256;

  static RCPtr<LControlFactory> Create(const String &applicationName) {
    return RCPtr<LControlFactory>(new LControlFactory(applicationName));
  }

  // "::" reads the resources APP_STRINGS, FRAMEWORK_STRINGS and APP_SKINS;
  // any other path (":: " with a blank too) the files StringTables.xml,
  // FrameworkStrings.xml and Skins.xml in that folder. The result of the failed step, else of
  // LoadSkins. A string-table file that cannot be opened throws VN::File's
  // error to the caller.
  HRESULT LoadResources(const String &path, LONG lcid);
  // 0, or E_OUTOFMEMORY when a file's buffer cannot be allocated; a missing
  // resource is skipped.
  HRESULT LoadStringTables(const String &applicationSource, const String &frameworkSource, LONG lcid);
  // 0 or E_FAIL (missing or empty resource, unreadable file, failed parse);
  // E_OUTOFMEMORY. Appends the skins after those loaded before and leaves
  // currentSkinIndex 0.
  HRESULT LoadSkins(const String &source);
  // Parses skin XML; length 0 means up to the first zero byte. 0 or E_FAIL.
  HRESULT Parse(const char *buffer, size_t length);
  // One string-table pass over `size` bytes keeping the texts of `lcid`
  // (which becomes the factory's locale); the pass's match count starts at
  // 0; the reader is back in skin mode afterwards. 0 or E_FAIL.
  HRESULT ParseStringTables(const char *bytes, size_t size, LONG lcid);
  LONG GetMatchCount() const { return m_matchCount; }

  // The first function registered for a class stays. Returns 0.
  HRESULT RegisterControlCreateFunction(const String &className, ControlCreateFunction function);
  // Throws "Runtime Error : VN::LControlFactory::GetControlCreateFunction :
  // ControlBase\ControlFactory : Line 53" for an unknown class.
  HRESULT GetControlCreateFunction(const String &className, ControlCreateFunction &function) const;
  // The current skin's last top-level layout of that name, else the shared
  // empty pointer.
  const RCPtr<LControlDescriptor> &FindLayout(const String &name) const;
  // The control the descriptor's create function makes under `parent`;
  // empty without a function. The function is looked up once and kept in
  // the descriptor; an unknown class throws (and nothing is kept).
  RCPtr<LControl> CreateControlFromDescriptor(const RCPtr<LControlDescriptor> &descriptor,
                                              const RCPtr<LControl> &parent) const;
  // A top-level control of the current skin's layout of that name, made
  // visible and bound to the root window; empty for an unknown name.
  RCPtr<LControl> CreateControlFromLayout(const String &name, const RCPtr<LRootWindow> &rootWindow) const;
  // Applies the current skin's layout of the control's name to it: its
  // ApplyDescriptor result; E_FAIL for an empty control or an unknown name.
  HRESULT ApplyLayout(const RCPtr<LControl> &control) const;
  // A copy of the template under a new name with the given layout.
  RCPtr<LControlDescriptor> CloneControlDescriptor(const RCPtr<LControlDescriptor> &templateDescriptor,
                                                   const RCPtr<LLayoutDescriptor> &layout, const String &name) const;
  // Sets the current skin's font name (when not empty), size (when at least
  // 1) and style (when not -1); true when it sets none of them.
  bool GetSkinFont(String &name, float &size, LONG &style) const;

  RCPtr<LStringTable> GetFrameworkStringTable() const;
  RCPtr<LStringTable> GetApplicationStringTable() const;
  // The table of a control named `name` under a parent of that descriptor
  // (table "<parent class>|<name>"), or of a top-level control without one
  // ("<application name>|<name>"). Empty when there is no such table.
  RCPtr<LStringTable> GetStringTable(const LControlDescriptor *parentDescriptor, const String &name) const;

  // Where resources are looked up: the program's own module unless set.
  void SetResourceModule(HMODULE module) { m_resourceModule = module; }

  const String &GetApplicationName() const { return m_applicationName; }
  LONG GetLcid() const { return m_lcid; }
  LONG GetSkinCount() const { return m_skins.GetCount(); }
  RCPtr<LControlDescriptor> GetSkin(LONG index) const;
  LONG GetCurrentSkinIndex() const { return m_currentSkinIndex; }
  void SetCurrentSkinIndex(LONG index) { m_currentSkinIndex = index; }
  // The definitions by name; empty when the name is not defined.
  RCPtr<LColorizer> GetColorizer(const String &name) const;
  RCPtr<LVisualPartDescriptor> GetPart(const String &name) const;
  RCPtr<LLookDescriptor> GetLook(const String &name) const;
  RCPtr<LLookList> GetLookList(const String &name) const;

 private:
  friend class SkinReader;
  using Attributes = std::map<std::string, std::string>;

  explicit LControlFactory(const String &applicationName);

  enum SourceKind { kResource, kFile };
  // The source rule: a name starting with "::" is a resource.
  static SourceKind KindOf(const String &source);
  HRESULT LoadStringTablesFrom(const String &applicationSource, SourceKind applicationKind,
                               const String &frameworkSource, SourceKind frameworkKind, LONG lcid);
  HRESULT LoadSkinsFrom(const String &source, SourceKind kind);
  // The bytes of a source: in place for a resource, read into `storage` for
  // a file. S_FALSE for a missing or empty resource.
  HRESULT GetSourceBytes(const String &source, SourceKind kind, std::vector<char> &storage, const char *&bytes,
                         size_t &size) const;
  // One string-table pass over a source at the current lcid.
  HRESULT StringTablePass(const String &source, SourceKind kind);
  HRESULT ParseBytes(const char *bytes, size_t size);
  // Leaves the reader as a new parse expects it.
  void ResetReader();
  const RCPtr<LControlDescriptor> *CurrentSkin() const;
  // A new table holding a copy of the stored one; empty when none is stored.
  RCPtr<LStringTable> CopyOfTable(const String &id) const;

  // The reader's element and text handlers (SkinReader.cpp).
  void XMLStartElement(const char *name, const Attributes &attributes);
  void XMLEndElement(const char *name);
  void XMLCharacterData(const char *text, int length);
  void StartStringTableElement(const std::string &name, const Attributes &attributes);
  void StartColorizer(const Attributes &attributes);
  void StartPart(const Attributes &attributes);
  void StartLook(const Attributes &attributes);
  void StartDockedPart(const Attributes &attributes, bool client);
  void StartTextProperties(const Attributes &attributes);
  void StartLookList(const Attributes &attributes);
  void StartSkin(const Attributes &attributes);
  void StartFontXLat(const Attributes &attributes);
  void StartSubControl(const Attributes &attributes);
  void ReadLayout(LLayoutDescriptor &layout, const Attributes &attributes, bool topLevel);
  void ReadSubControlFont(const Attributes &attributes);
  void EndSubControl();

  String m_applicationName;
  LONG m_lcid = 0;
  String m_pathPrefix;
  RCPtrArray<LControlDescriptor, 1, 0> m_skins;
  LONG m_currentSkinIndex = 0;
  std::map<String, ControlCreateFunction> m_createFunctions;
  std::map<String, StringMap> m_stringTables;
  HMODULE m_resourceModule = nullptr;

  // Reader state.
  bool m_skipRootElement = false;
  bool m_stringTableMode = false;
  bool m_inCreateParam = false;
  StringMap *m_currentTable = nullptr;
  String *m_currentText = nullptr;
  String m_currentId;
  bool m_capturingText = false;
  LONG m_matchCount = 0;
  RCPtr<LControlDescriptor> m_currentControl;
  RCPtr<LLookDescriptor> m_currentLook;
  RCPtr<LLookList> m_currentLookList;
  RCPtr<LStringTable> m_currentCreateParams;
  bool m_inLooks = false;
  // For each open SubControl element, the descriptor it made (empty when it
  // was ignored), so that its end finds it whatever happened in between.
  std::vector<RCPtr<LControlDescriptor>> m_openSubControls;

  std::map<String, RCPtr<LColorizer>> m_colorizers;
  std::map<String, RCPtr<LVisualPartDescriptor>> m_parts;
  std::map<String, RCPtr<LLookDescriptor>> m_looks;
  std::map<String, RCPtr<LLookList>> m_lookLists;

  String m_subFontName;
  float m_subFontSize = 0;
  LONG m_subFontStyle = -1;
  bool m_subFontInheritsFromParent = false;
  bool m_subFontSizeIsRelative = false;
  std::map<String, String> m_fontTranslations;
  LONG m_fontLocaleLcid = 0;
  bool m_fontLocaleSeen = false;
};

}  // namespace VN
